// SPDX-License-Identifier: MIT
#include "causes.h"

#include <algorithm>

namespace doctor {
namespace {

// Explains a diagnosis by testing gathered facts against a table of known causes. Each row of
// causeTable pairs a scope and a predicate with the wording to report, and causesOf returns the
// rows of one scope whose predicate holds. What index selects depends on the scope: a driver, a
// platform or a proof, while the predicates of the loader, drivers and listing scopes ignore it.
// The predicates read the facts without changing them, so the facts must be complete before
// causesOf is called. Several rows may hold at once, and many predicates exclude each other's
// cases to keep a general cause from repeating a specific one.
const DriverFacts& driverAt(const Facts& facts, size_t index) {
  return facts.vendors.drivers[index];
}
// Like driverAt, this does not check the index: the caller must pass one that exists in the
// listing.
const PlatformFacts& platformAt(const Facts& facts, size_t index) {
  return facts.listing.platforms[index];
}
// Fills the detail column of rows that have nothing to add, so that every row holds a function
// that can be called.
std::string none(const Facts& /*facts*/, size_t /*index*/) {
  return "";
}

// A missing probe also leaves the loader unloaded, so the path is tested first: that case belongs
// to noProbe, and the two never hold together.
bool noLoader(const Facts& facts, size_t /*index*/) {
  return !facts.loader.probePath.empty() && !facts.loader.loaded;
}
bool noProbe(const Facts& facts, size_t /*index*/) {
  return facts.loader.probePath.empty();
}
// Linux's row only.
[[maybe_unused]] bool otherLoaders(const Facts& facts, size_t /*index*/) {
  return !facts.loader.others.empty();
}
// An unreadable place also yields no drivers. Testing the problem first leaves that case to
// vendorsUnreadable, so "none installed" is said after a successful look.
bool noIcdFile(const Facts& facts, size_t /*index*/) {
  return facts.vendors.problem.empty() && facts.vendors.drivers.empty();
}
bool vendorsUnreadable(const Facts& facts, size_t /*index*/) {
  return !facts.vendors.problem.empty();
}
// Linux's row only.
[[maybe_unused]] bool badIcdFile(const Facts& facts, size_t index) {
  return !driverAt(facts, index).fileProblem.empty();
}
bool libraryNotFile(const Facts& facts, size_t index) {
  return !driverAt(facts, index).libraryProblem.empty();
}
// Linux's row only.
[[maybe_unused]] bool libraryNotFound(const Facts& facts, size_t index) {
  // The phrase is from glibc's dlopen error, which uses it both for the library itself and for a
  // library it depends on. The test for an empty missingDependency is what tells the two apart;
  // without it one missing dependency would be reported under both rows.
  const DriverFacts& driver = driverAt(facts, index);
  return driver.probed && !driver.loaded && !driver.wrongClass &&
         driver.missingDependency.empty() &&
         driver.loadError.find("cannot open shared object file") != std::string::npos;
}
bool missingDependency(const Facts& facts, size_t index) {
  return !driverAt(facts, index).missingDependency.empty();
}
std::string missingName(const Facts& facts, size_t index) {
  return driverAt(facts, index).missingDependency;
}
bool wrongClass(const Facts& facts, size_t index) {
  return driverAt(facts, index).wrongClass;
}
// Linux's row only.
[[maybe_unused]] bool otherLoadError(const Facts& facts, size_t index) {
  // The remainder of the load failures: whatever the wrong-class, missing-dependency and not-found
  // rows do not claim, and no crash or hang, which have rows of their own. A new, more specific
  // load row needs its exclusion added here, or both will be reported.
  const DriverFacts& driver = driverAt(facts, index);
  return driver.probed && !driver.loaded && !driver.wrongClass &&
         driver.missingDependency.empty() && !libraryNotFound(facts, index) &&
         !childBroke(driver.run);
}
bool noEntryPoint(const Facts& facts, size_t index) {
  // An empty entry counts when the run recorded an "entry" item. Without that record the probe may
  // have ended before it looked, which says nothing about the library.
  const DriverFacts& driver = driverAt(facts, index);
  return driver.loaded && driver.run.has("entry") && driver.entry.empty();
}
bool driverCrash(const Facts& facts, size_t index) {
  return driverAt(facts, index).run.end == ChildEnd::Signalled;
}
bool driverHang(const Facts& facts, size_t index) {
  return driverAt(facts, index).run.end == ChildEnd::TimedOut;
}
bool driverNoPlatform(const Facts& facts, size_t index) {
  // The "count" record shows that the call came back with an answer. A driver that crashed or hung
  // before that has no platforms either, but is left to driverCrash and driverHang.
  const DriverFacts& driver = driverAt(facts, index);
  return driver.called && driver.run.has("count") && driver.platforms.empty();
}
#ifdef _WIN32
bool noRegisteredDriver(const Facts& facts, size_t index) {
  // A registry place that could not be read may hold a driver, so any entry in unread keeps this
  // row from claiming that none is registered.
  return noIcdFile(facts, index) && facts.vendors.unread.empty();
}
bool registrySkipped(const Facts& facts, size_t index) {
  return !driverAt(facts, index).skipped.empty();
}
std::string registryValue(const Facts& facts, size_t index) {
  // Joins the value's place in the registry and the reason it is skipped, as "PLACE: REASON".
  const DriverFacts& driver = driverAt(facts, index);
  return driver.registry + ": " + driver.skipped;
}
bool dllNotFound(const Facts& facts, size_t index) {
  return driverAt(facts, index).notFound;
}
bool dllLoadFailed(const Facts& facts, size_t index) {
  // The Windows remainder of the load failures. It asks for a "library" record, so a run that
  // ended before reporting on the library is not blamed on it, and it leaves out the wrong class,
  // the absent file, the missing import, the crash and the hang, each of which has its own row.
  const DriverFacts& driver = driverAt(facts, index);
  return driver.probed && driver.run.has("library") && !driver.loaded && !driver.wrongClass &&
         !driver.notFound && driver.missingDependency.empty() && !childBroke(driver.run);
}
#endif
bool listingBroke(const Facts& facts, size_t /*index*/) {
  // Without ran, the run's fields describe no listing at all and must not be judged.
  return facts.listing.ran && childBroke(facts.listing.run);
}
bool noPlatform(const Facts& facts, size_t /*index*/) {
  // Follows the listing's own failed flag and does not count platforms, so an empty list alone
  // does not make this hold.
  return facts.listing.failed;
}
bool poclCache(const Facts& facts, size_t index) {
  // The cache problem belongs to the host, not to a platform, so the name test keeps it from being
  // reported under other platforms. causesOf asks this for platforms without devices, so a cache
  // problem that costs PoCL no device is not reported here.
  return platformIs(platformAt(facts, index), "Portable Computing Language") &&
         !facts.host.poclCacheProblem.empty();
}
std::string poclCacheFolder(const Facts& facts, size_t /*index*/) {
  return "cache folder " + facts.host.poclCache + ": " + facts.host.poclCacheProblem;
}
bool rusticlDisabled(const Facts& facts, size_t index) {
  // Holds when the variable is empty. If it is set and the platform still has no device, this row
  // stays silent and noGpu or nodeDenied may explain it.
  return platformIs(platformAt(facts, index), "rusticl") && facts.host.rusticlEnable.empty();
}
std::string rusticlValues(const Facts& facts, size_t index) {
  // With the values llvmpipe and iris the text is "RUSTICL_ENABLE=llvmpipe gives it devices; so
  // does RUSTICL_ENABLE=iris". The early return for an empty list is also what makes values[0]
  // valid below.
  const std::vector<std::string>& values = platformAt(facts, index).rusticlValues;
  if (values.empty()) {
    // These names are written out by hand, not taken from the facts, so they must be kept in step
    // with the values that are tried.
    return "no RUSTICL_ENABLE value tried (llvmpipe, radeonsi, iris, panfrost, asahi) gives it "
           "a device";
  }
  std::string text = "RUSTICL_ENABLE=" + values[0] + " gives it devices";
  // Starts at 1 because the first value is already in the text.
  for (size_t i = 1; i < values.size(); ++i) {
    text += "; so does RUSTICL_ENABLE=" + values[i];
  }
  return text;
}
bool noGpu(const Facts& facts, size_t index) {
  // For rusticl this can hold together with rusticlDisabled: without a render node and with
  // RUSTICL_ENABLE empty, both rows are reported, in table order.
  const PlatformFacts& platform = platformAt(facts, index);
  return (platformIs(platform, "Clover") || platformIs(platform, "rusticl")) &&
         !facts.host.renderNode;
}
bool nodeDenied(const Facts& facts, size_t /*index*/) {
  // One node with an error is enough, and an empty list of nodes gives false. The platform is not
  // looked at, so the row appears for each platform without devices, whatever its name.
  return std::any_of(facts.host.nodes.begin(), facts.host.nodes.end(),
                     [](const DeviceNode& node) { return !node.error.empty(); });
}
std::string deniedNodes(const Facts& facts, size_t /*index*/) {
  // Each denied node ends in "; ", so the user's groups follow directly: "/dev/dri/renderD128
  // (group render): Permission denied; USER is in the groups: GROUPS". Nodes that opened are left
  // out.
  std::string text;
  for (const DeviceNode& node : facts.host.nodes) {
    if (!node.error.empty()) {
      text += node.path + " (group " + node.group + "): " + node.error + "; ";
    }
  }
  return text + facts.host.user + " is in the groups: " + facts.host.groups;
}
bool enclosed(const Facts& facts, size_t /*index*/) {
  return !facts.host.enclosures.empty();
}
std::string enclosures(const Facts& facts, size_t /*index*/) {
  // Two entries A and B give "this runs in A, B". An empty list would leave the sentence
  // unfinished, but the rows that use this text hold only when there is an enclosure.
  std::string text = "this runs in ";
  for (size_t i = 0; i < facts.host.enclosures.size(); ++i) {
    text += (i > 0 ? ", " : "") + facts.host.enclosures[i];
  }
  return text;
}
// PoCL and Oclgrind run on the CPU: no device node of the host's matters to them.
bool enclosedGpuPlatform(const Facts& facts, size_t index) {
  // Works by exclusion: a platform not named here is taken to need the host's devices. Another
  // CPU-only platform would have to be added, or it would get advice about passing in a GPU.
  const PlatformFacts& platform = platformAt(facts, index);
  return enclosed(facts, index) && !platformIs(platform, "Portable Computing Language") &&
         !platformIs(platform, "Oclgrind");
}
// Linux's row only.
[[maybe_unused]] bool enclosedNoDriver(const Facts& facts, size_t index) {
  // Belongs to the drivers scope but also reads the listing's result, so the listing must have run
  // before the drivers' causes are asked for. It accompanies the no-icd or no-platform row instead
  // of replacing it.
  return enclosed(facts, index) && (noIcdFile(facts, index) || noPlatform(facts, index));
}
bool proofBroke(const Facts& facts, size_t index) {
  // The second half catches a run that ended by itself but gave no answer, which childBroke does
  // not count.
  return childBroke(facts.proofs[index].run) || (!facts.proofs[index].answered);
}
bool buildFailed(const Facts& facts, size_t index) {
  return isBuildFailure(facts.proofs[index]);
}
bool runFailed(const Facts& facts, size_t index) {
  // A failed build can also leave an error code, so it is excluded here and stays with
  // buildFailed. A run without an answer belongs to proofBroke.
  const ProofFacts& proof = facts.proofs[index];
  return proof.answered && !isBuildFailure(proof) && proof.run.has("run-code");
}
bool wrongResult(const Facts& facts, size_t index) {
  // The comparison is exact, length included. Output is judged when the run recorded some, so a
  // kernel that did not get that far is not also reported as computing wrongly.
  const ProofFacts& proof = facts.proofs[index];
  return proof.run.has("output") && proof.output != "ABCDEABCDE";
}

} // namespace

bool platformIs(const PlatformFacts& platform, const char* name) {
  // Comparing one character past the name, against the name and a space, demands a whole word. For
  // "rusticl" 8 characters are compared: "rusticl OpenCL" matches, "rusticlx OpenCL" does not, and
  // neither does a line that ends right after the name.
  return platform.line.compare(0, std::char_traits<char>::length(name) + 1,
                               std::string(name) + " ") == 0;
}
bool childBroke(const ChildResult& run) {
  // An ordinary exit does not count as broken, whatever its status; callers that need an answer
  // must test for it separately, as proofBroke does.
  return run.end == ChildEnd::Signalled || run.end == ChildEnd::TimedOut;
}
bool driverLoads(const DriverFacts& driver) {
  // Loading is not enough: a library without the entry point is no usable driver, and noEntryPoint
  // reports it.
  return driver.loaded && !driver.entry.empty();
}
bool driverGivesPlatforms(const DriverFacts& driver) {
  // Platforms recorded before a crash or a hang do not count, since a program going through the
  // same call would not get them.
  return !driver.platforms.empty() && !childBroke(driver.run);
}
bool driverFailed(const DriverFacts& driver) {
  // The exact opposite of driverGivesPlatforms, so it also covers drivers that were skipped or not
  // probed at all.
  return !driverGivesPlatforms(driver);
}
bool isBuildFailure(const ProofFacts& proof) {
  // 21 is the length of the phrase, full stop included, so further text such as a build log may
  // follow it. A shorter message compares unequal. If the phrase changes, the number must change
  // with it.
  return proof.message.compare(0, 21, "Program build failed.") == 0;
}

const std::vector<Cause>& causeTable() {
  // Built on the first call and not altered afterwards, which is why causesOf can hand out
  // pointers into it that stay valid until the program exits. A row holds its id, scope,
  // predicate, finding, remedy and detail function, in that order. Rows of one scope are reported
  // in the order they stand here, so moving a row changes the report. A predicate must fit its
  // row's scope, since the scope decides what its index refers to.
  static const std::vector<Cause> table = {
      {"no-probe", Scope::Loader, noProbe,
       "tandril-doctor-probe is not beside tandril-doctor nor at its installed place",
       "reinstall tandril-doctor (its package, or cmake --install) so that the probe is in "
       "libexec/tandril",
       none},
#ifdef _WIN32
      {"no-opencl-dll", Scope::Loader, noLoader,
       "no OpenCL.dll can be loaded: the probe, which imports it, does not start",
       "install the GPU vendor's driver, which brings OpenCL.dll, or put the Khronos ICD loader's "
       "OpenCL.dll beside tandril-doctor-probe.exe",
       none},
      {"no-registered-driver", Scope::Drivers, noRegisteredDriver,
       "no OpenCL driver is registered: neither HKLM\\SOFTWARE\\Khronos\\OpenCL\\Vendors nor a "
       "display adapter's key names a library",
       "install the vendor's driver, or register its ICD DLL (reg add "
       "HKLM\\SOFTWARE\\Khronos\\OpenCL\\Vendors /v PATH /t REG_DWORD /d 0 /f)",
       none},
      {"registry-unreadable", Scope::Drivers, vendorsUnreadable,
       "the registry key of the OpenCL drivers cannot be read", "run as a user who can read HKLM",
       none},
      {"registry-skipped", Scope::Driver, registrySkipped,
       "the loader skips this library: its registry value is not a REG_DWORD of 0",
       "enable it (reg add HKLM\\SOFTWARE\\Khronos\\OpenCL\\Vendors /v PATH /t REG_DWORD /d 0 /f), "
       "or delete the value",
       registryValue},
      {"dll-not-library", Scope::Driver, libraryNotFile, "the registered library is a folder",
       "register the driver DLL's own path", none},
      {"dll-not-found", Scope::Driver, dllNotFound, "the registered driver library is not there",
       "reinstall the driver, or delete the stale value (reg delete "
       "HKLM\\SOFTWARE\\Khronos\\OpenCL\\Vendors /v PATH /f)",
       none},
      {"dll-missing-import", Scope::Driver, missingDependency,
       "a DLL the driver library imports is not found",
       "install the driver's runtime, or add the folder of the DLLs it needs to PATH", missingName},
      {"dll-wrong-machine", Scope::Driver, wrongClass,
       "the driver library is no DLL for this program's machine and word size",
       "register the driver built for this word size: a 32-bit program on 64-bit Windows reads "
       "HKLM\\SOFTWARE\\WOW6432Node\\Khronos\\OpenCL\\Vendors",
       none},
      {"dll-load-failed", Scope::Driver, dllLoadFailed, "the driver library does not load",
       "reinstall the driver; the system's words above say what is wrong", none},
#else
      {"no-loader", Scope::Loader, noLoader, "no OpenCL ICD loader (libOpenCL.so.1) can be loaded",
       "install one (apt-get install ocl-icd-libopencl1), or mend LD_LIBRARY_PATH if it names a "
       "broken copy",
       none},
      {"other-loaders", Scope::Loader, otherLoaders,
       "other copies of libOpenCL.so.1 are on the library search path: a program with another "
       "RPATH or LD_LIBRARY_PATH may load one of them",
       "remove the copies a package did not install, or set LD_LIBRARY_PATH so the one wanted "
       "comes first",
       none},
      {"no-icd", Scope::Drivers, noIcdFile,
       "no OpenCL driver is installed: the folder holds no .icd file",
       "install one, e.g. apt-get install pocl-opencl-icd (or point OCL_ICD_VENDORS at a folder of "
       ".icd files)",
       none},
      {"vendors-unreadable", Scope::Drivers, vendorsUnreadable,
       "the folder of .icd files cannot be read",
       "make it readable (chmod a+rx FOLDER), or set OCL_ICD_VENDORS to one that is", none},
      {"container", Scope::Drivers, enclosedNoDriver,
       "this is a container or sandbox: the host's drivers are seen only where passed in",
       "pass them in: the .icd files (-v /etc/OpenCL/vendors:/etc/OpenCL/vendors:ro) and the "
       "driver's libraries, or install a driver inside (apt-get install pocl-opencl-icd)",
       enclosures},
      {"icd-file", Scope::Driver, badIcdFile, "the .icd file names no library",
       "remove the file, or write the driver library's path on its first line", none},
      {"library-not-file", Scope::Driver, libraryNotFile,
       "the library the .icd file names is no library file",
       "write the driver library's own path in the .icd file", none},
      {"library-not-found", Scope::Driver, libraryNotFound, "the driver library is not found",
       "install the driver's package, or write the library's full path in the .icd file "
       "(a bare name is searched in LD_LIBRARY_PATH and /etc/ld.so.conf's folders)",
       none},
      {"missing-dependency", Scope::Driver, missingDependency,
       "a library the driver needs is missing",
       "install the package that holds it (apt-file search NAME), or add its folder to "
       "LD_LIBRARY_PATH",
       missingName},
      {"wrong-elf-class", Scope::Driver, wrongClass,
       "the driver library is built for another architecture or word size than this program",
       "install the driver built for this architecture (for a 32-bit program its :i386 package), "
       "or remove the .icd file",
       none},
      {"load-failed", Scope::Driver, otherLoadError, "the driver library does not load",
       "reinstall the driver's package; the dynamic loader's words above say what is wrong", none},
#endif
      {"no-entry-point", Scope::Driver, noEntryPoint,
       "the library is no OpenCL ICD driver: it has no clIcdGetPlatformIDsKHR",
       "name the vendor's ICD library in its place (in the .icd file, on Windows in the registry), "
       "or remove the entry",
       none},
      {"driver-crash", Scope::Driver, driverCrash,
       "the driver crashes when asked for its platforms: every program that lists the platforms "
       "through the loader crashes with it",
       "move its .icd file out of the folder (or set OCL_ICD_VENDORS to a folder without it), "
       "then update or reinstall the driver",
       none},
      {"driver-hang", Scope::Driver, driverHang,
       "the driver does not answer when asked for its platforms: every program that lists the "
       "platforms through the loader waits with it",
       "move its .icd file out of the folder (or set OCL_ICD_VENDORS to a folder without it), "
       "then update or reinstall the driver",
       none},
      {"driver-no-platform", Scope::Driver, driverNoPlatform,
       "the driver loads but returns no platform",
       "check that the driver's hardware is there and its kernel module loaded (lsmod, dmesg)",
       none},
      {"listing-broke", Scope::Listing, listingBroke,
       "the loader itself crashed or hung listing the platforms, as ocl-icd does on some .icd "
       "files (binary ones, FIFOs) and drivers",
       "move the .icd files marked above out of the folder, one at a time, and run tandril-doctor "
       "again",
       none},
      {"no-platform", Scope::Listing, noPlatform, "the loader finds no platform",
       "mend the drivers above, or set OCL_ICD_VENDORS to the folder that holds the working .icd "
       "files",
       none},
      {"rusticl-disabled", Scope::Platform, rusticlDisabled,
       "rusticl lists no device unless RUSTICL_ENABLE names its drivers",
       "set RUSTICL_ENABLE (e.g. RUSTICL_ENABLE=llvmpipe) in the program's environment, and in a "
       "service's too",
       rusticlValues},
      {"pocl-cache", Scope::Platform, poclCache,
       "PoCL lists no device when it cannot make its kernel cache folder",
       "set POCL_CACHE_DIR to a folder this user can write, or mend XDG_CACHE_HOME or HOME",
       poclCacheFolder},
      {"no-gpu", Scope::Platform, noGpu,
       "Clover and rusticl drive GPUs, and this machine shows no GPU render node "
       "(/dev/dri/renderD*)",
       "use a CPU driver (apt-get install pocl-opencl-icd), or pass the GPU in (docker run "
       "--device /dev/dri)",
       none},
      {"node-denied", Scope::Platform, nodeDenied,
       "a GPU device node is there that this user cannot open",
       "add the user to the node's group (usermod -aG GROUP USER), then log in again", deniedNodes},
      {"container-platform", Scope::Platform, enclosedGpuPlatform,
       "this is a container or sandbox: the host's GPU is seen only where its nodes are passed in",
       "pass them in (docker run --device /dev/dri --device /dev/kfd)", enclosures},
      {"proof-broke", Scope::Proof, proofBroke,
       "the run crashed, hung or ended without an answer, inside the driver",
       "report it to the driver's maintainers with this report; do not use this device", none},
      {"build-failed", Scope::Proof, buildFailed, "the driver's kernel compiler fails",
       "install the compiler parts the driver needs (for Clover: apt-get install libclc-15), or "
       "update the driver",
       none},
      {"run-failed", Scope::Proof, runFailed, "the kernel does not run",
       "update the driver; its message above says which call failed", none},
      {"wrong-result", Scope::Proof, wrongResult, "the device computes a wrong result",
       "do not use this device; report it to the driver's maintainers", none},
  };
  return table;
}

// For the driver, platform and proof scopes index must be within the matching list, as nothing
// here checks it. For the other scopes any value will do. An empty result means that no known
// cause fits, not that nothing is wrong.
std::vector<const Cause*> causesOf(const Facts& facts, Scope scope, size_t index) {
  std::vector<const Cause*> found;
  // The platform rows explain why a platform lists no device. Once it has one they do not apply,
  // and without this return a denied node or a container would be reported against a platform that
  // works.
  if (scope == Scope::Platform && !facts.listing.platforms[index].devices.empty()) {
    return found;
  }
  for (const Cause& cause : causeTable()) {
    // The scope is tested first because a predicate of another scope would use index on the wrong
    // list, possibly past its end.
    if (cause.scope == scope && cause.holds(facts, index)) {
      found.push_back(&cause);
    }
  }
  return found;
}

} // namespace doctor
