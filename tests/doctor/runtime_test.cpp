// SPDX-License-Identifier: MIT
// tandril-doctor on the real runtimes: a healthy PoCL whole, PoCL with a cache folder it cannot
// make, Oclgrind, rusticl without and with RUSTICL_ENABLE, Clover without a GPU, and each
// loader's own variables, under ocl-icd and under the Khronos loader.
#include <gtest/gtest.h>

#include "causes.h"
#include "doctor.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

using doctortest::doctorEnvironment;
using doctortest::jsonCauseIds;
using doctortest::linesMatch;
using doctortest::regexQuote;
using doctortest::runDoctor;

// The check mark's UTF-8 bytes in brackets, quoted because an unquoted [ would open a character
// class in the patterns given to linesMatch. The plain text searches below spell out the raw bytes
// instead. regexQuote keeps its regex in a function-local static, so calling it while this
// constant is initialized works in whatever order the source files' globals are set up.
const std::string kOk = regexQuote("[\xe2\x9c\x93]");

// The loader's lines, where the vendors folder is the only variable set.
std::vector<std::string> loaderLines(const std::string& vendors) {
  // These open the report, so they must stay first in any list built with join. The vendors path
  // is quoted since its dots would otherwise match any character, while the loader's path and
  // version are left open as they differ between machines.
  return {"tandril-doctor: the OpenCL installation, checked", "",
          kOk + " Loader: /.*/libOpenCL\\.so\\.1.*",
          "    OpenCL ICD Loader [0-9.]+ \\(OCL Icd free software\\), OpenCL [0-9.]+",
          "    OCL_ICD_VENDORS=" + regexQuote(vendors) + ": read: the folder of \\.icd files"};
}

// The block for a vendors folder with a single .icd file, 0.icd, whose library gives one platform.
// Either way of finding the entry point is accepted, as that is the driver's choice, and the path
// the library really loads from is left open.
std::vector<std::string> driverLines(const std::string& vendors, const std::string& library,
                                     const std::string& platform) {
  return {kOk + " Drivers: 1 of 1 give platforms \\(" + regexQuote(vendors) +
              ", from OCL_ICD_VENDORS\\)",
          "    " + kOk + " 0\\.icd: " + regexQuote(library), "        loads as /.*",
          "        clIcdGetPlatformIDsKHR: (exported|by clGetExtensionFunctionAddress)",
          "        1 platform: " + regexQuote(platform) + " \\(status 0\\)"};
}

// Appends the blocks in the order given. linesMatch compares by position, so the order of the
// parts here is the order of the report, and a block with one line too many shifts everything
// after it.
std::vector<std::string> join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// Compares whole ids instead of searching the text, where "container" would also be found inside
// "container-platform".
bool names(const std::string& json, const char* id) {
  std::vector<std::string> ids = jsonCauseIds(json);
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Gives a null pointer for an id that the table lacks, so callers assert on the result before they
// read its sentence or remedy. This makes a renamed row a failed test and not a crash.
const doctor::Cause* causeNamed(const char* id) {
  const doctor::Cause* cause = nullptr;
  for (const doctor::Cause& row : doctor::causeTable()) {
    // Keeps the earlier find when a row does not match, so the loop runs through the whole table
    // and the last row with the id would win.
    cause = std::string(row.id) == id ? &row : cause;
  }
  return cause;
}

TEST(DoctorOnPocl, HealthyReportIsComparedWhole) {
  TempDir scratch;
  std::string vendors = writeVendors(scratch, "vendors", {poclLibrary()});
  RunResult run = runDoctor(doctorEnvironment(scratch, vendors));
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err, "");
  // Every line is matched by its place, so an added warning, cause or second device fails here
  // even while the status stays 0. The empty pattern stands for the blank line before the verdict.
  EXPECT_TRUE(linesMatch(
      run.out,
      join({loaderLines(vendors),
            driverLines(vendors, poclLibrary(), "Portable Computing Language"),
            {kOk + " Platforms: 1, devices: 1",
             "    Platform 0: Portable Computing Language \\[Version: OpenCL [0-9.]+ PoCL .*\\]",
             "     - Device 0: .+ - .+ \\(Vendor ID: [0-9]+\\)",
             kOk + " Platform 0, Device 0: ABCDEABCDE", "",
             "Verdict: every device passes \\(1 device on 1 platform\\), exit status 0"}})));
}

// PoCL 3.1 makes its kcache under the folder at its first call and lists no device when it
// cannot; a folder under a regular file cannot be made, by root either.
TEST(DoctorOnPocl, UnwritableCacheFolderIsNamed) {
  TempDir scratch;
  std::string vendors = writeVendors(scratch, "vendors", {poclLibrary()});
  std::string file = scratch.writeFile("file", "");
  Environment env = doctorEnvironment(scratch, vendors);
  // Replaces the cache folder that doctorEnvironment set. The last part of the path is missing and
  // its parent is a regular file, so making it fails whatever the permissions are.
  env["POCL_CACHE_DIR"] = file + "/cache";
  RunResult run = runDoctor(env);
  RunResult json = runDoctor(env, {"--json"});
  // Status 7 is for a platform without devices: PoCL still loads and gives its platform here, and
  // only the device list is empty.
  EXPECT_EQ(run.exitStatus, 7) << run.out;
  EXPECT_EQ(json.exitStatus, 7);
  const doctor::Cause* cause = causeNamed("pocl-cache");
  ASSERT_NE(cause, nullptr);
  // The detail after the table's sentence names both the folder asked for and the part of its path
  // that stops it: for /s/file/cache it ends with "/s/file is not a folder". The closing newline
  // makes sure that nothing follows.
  EXPECT_NE(run.out.find(std::string("       Cause: ") + cause->sentence + ": cache folder " +
                         file + "/cache: " + file + " is not a folder\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(std::string("       Remedy: ") + cause->remedy + "\n"), std::string::npos);
  EXPECT_TRUE(names(json.out, "pocl-cache")) << json.out;
}

// The real PoCL of the other word size than this program's, which a root's run names where it
// has one (the i386 root: the amd64 PoCL of the machine that runs it).
TEST(DoctorOnPocl, OtherWordSizeIsTheWrongElfClass) {
  // Unset and empty both mean that no such library is named. The null test must come first, as the
  // second test reads the string.
  const char* library = std::getenv("TANDRIL_TEST_OTHER_POCL");
  if (library == nullptr || *library == '\0') {
    GTEST_SKIP()
        << "skipped: no PoCL library of the other word size is named "
           "(TANDRIL_TEST_OTHER_POCL: the i386 root's step names this machine's amd64 one)";
  }
  TempDir scratch;
  std::string vendors = writeVendors(scratch, "vendors", {library});
  Environment env = doctorEnvironment(scratch, vendors);
  RunResult run = runDoctor(env);
  RunResult json = runDoctor(env, {"--json"});
  const doctor::Cause* wrong = causeNamed("wrong-elf-class");
  const doctor::Cause* none = causeNamed("no-platform");
  ASSERT_TRUE(wrong != nullptr && none != nullptr);
  // Status 4 and not 6: this library never loads, while 6 is for a driver that loads and answers
  // with no platform, as in the NoPlatform row of causes_test.cpp.
  EXPECT_EQ(run.exitStatus, 4) << run.out;
  EXPECT_EQ(json.exitStatus, 4);
  EXPECT_EQ(run.err, "");
  // The class the dynamic loader finds in the library, in its own words.
  const std::string other = sizeof(void*) == 4 ? "ELFCLASS64" : "ELFCLASS32";
  // Not quoted, unlike kOk, because it goes into plain searches and not into patterns.
  const std::string failed = "[\xe2\x9c\x97]";
  const std::string lib = library;
  // One string over four lines, so the cause and its remedy must come directly below the driver
  // they belong to. The newline in front pins the first line to its full indentation.
  EXPECT_NE(run.out.find("\n    " + failed + " 0.icd: " + lib + "\n        does not load: " + lib +
                         ": wrong ELF class: " + other + "\n        Cause: " + wrong->sentence +
                         "\n        Remedy: " + wrong->remedy + "\n"),
            std::string::npos)
      << run.out;
  // The empty listing has a cause of its own, besides the driver's, and it must stand under the
  // Platforms line.
  EXPECT_NE(run.out.find("\n" + failed + " Platforms: 0, devices: 0\n" +
                         "    clGetPlatformIDs: Error code: -1001\n    Cause: " + none->sentence +
                         "\n    Remedy: " + none->remedy + "\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(", exit status 4\n"), std::string::npos) << run.out;
  // A container this machine runs in may add its own cause.
  std::vector<std::string> ids = jsonCauseIds(json.out);
  // Takes out this one id and no other, so any further cause still fails the comparison below.
  ids.erase(std::remove(ids.begin(), ids.end(), "container"), ids.end());
  // The order counts as well: the driver's cause comes before the one for the listing, as in the
  // text report.
  EXPECT_EQ(ids, (std::vector<std::string>{"wrong-elf-class", "no-platform"})) << json.out;
  // The dynamic loader's message begins with the library's path, so the path is expected inside
  // the error's value too. The closing quote shows that the message ends with the class.
  EXPECT_NE(json.out.find(R"("load_error":")" + lib + ": wrong ELF class: " + other + "\""),
            std::string::npos)
      << json.out;
}

TEST(DoctorOnOclgrind, ProvesItsDevice) {
  // An empty path means that Oclgrind is not installed, which skips the test and does not fail it.
  if (*oclgrindLibrary() == '\0') {
    GTEST_SKIP() << oclgrindSkipReason();
  }
  TempDir scratch;
  std::string vendors = writeVendors(scratch, "vendors", {oclgrindLibrary()});
  RunResult run = runDoctor(doctorEnvironment(scratch, vendors));
  EXPECT_EQ(run.exitStatus, 0) << run.out;
  // The same frame as for PoCL, with the platform's name and the device's changed. The lines for
  // the loader and the driver come from the shared helpers, so a change in their wording is made
  // once for both.
  EXPECT_TRUE(linesMatch(
      run.out,
      join({loaderLines(vendors),
            driverLines(vendors, oclgrindLibrary(), "Oclgrind"),
            {kOk + " Platforms: 1, devices: 1", "    Platform 0: Oclgrind \\[Version: .*\\]",
             "     - Device 0: Oclgrind Simulator - .+ \\(Vendor ID: [0-9]+\\)",
             kOk + " Platform 0, Device 0: ABCDEABCDE", "",
             "Verdict: every device passes \\(1 device on 1 platform\\), exit status 0"}})));
}

TEST(DoctorOnRusticl, WithoutItsVariableNamesTheValueThatGivesDevices) {
  if (*rusticlLibrary() == '\0') {
    GTEST_SKIP() << "Mesa's rusticl is not installed";
  }
  TempDir scratch;
  std::string vendors = writeVendors(scratch, "vendors", {rusticlLibrary()});
  Environment env = doctorEnvironment(scratch, vendors);
  RunResult json = runDoctor(env, {"--json"});
  EXPECT_EQ(json.exitStatus, 7) << json.out;
  EXPECT_TRUE(names(json.out, "rusticl-disabled")) << json.out;
  // The closing bracket makes llvmpipe the whole list, so a second suggested value would fail.
  EXPECT_NE(json.out.find("\"rusticl_values\":[\"llvmpipe\"]"), std::string::npos) << json.out;
  RunResult run = runDoctor(env);
  EXPECT_NE(run.out.find(": RUSTICL_ENABLE=llvmpipe gives it devices\n"), std::string::npos)
      << run.out;

  // Tries out the advice that the report just gave. Nothing else in the environment changes, so
  // the step from status 7 to 0 is due to this variable.
  env["RUSTICL_ENABLE"] = "llvmpipe";
  RunResult enabled = runDoctor(env);
  EXPECT_EQ(enabled.exitStatus, 0) << enabled.out;
  EXPECT_NE(enabled.out.find("\n" + std::string("[\xe2\x9c\x93]") +
                             " Platform 0, Device 0: ABCDEABCDE\n"),
            std::string::npos)
      << enabled.out;
}

// A render node this user cannot open (tests/doctor/deniednode.cpp makes it on a /dev of its own
// and runs the doctor as nobody): rusticl's platform without devices names the node, its group
// and the user's groups, beside the variable that rusticl lacks.
TEST(DoctorOnRusticl, RenderNodeThisUserCannotOpenIsNamed) {
  if (*rusticlLibrary() == '\0') {
    GTEST_SKIP() << "skipped: Mesa's rusticl is not installed (mesa-opencl-icd)";
  }
  // The helper program makes a mount namespace and device nodes and then changes its user, which
  // all need root. The check comes before anything is written.
  if (geteuid() != 0) {
    GTEST_SKIP() << "skipped: not root: a device node on a /dev of its own needs root, and the "
                    "doctor then runs as nobody";
  }
  // The execute bits added below let nobody pass through this folder to a path it knows, without
  // letting it list the folder.
  TempDir scratch;
  // nobody reads the vendors folder.
  std::filesystem::permissions(
      scratch.path(), std::filesystem::perms::group_exec | std::filesystem::perms::others_exec,
      std::filesystem::perm_options::add);
  std::string vendors = writeVendors(scratch, "vendors", {rusticlLibrary()});
  Environment env = doctorEnvironment(scratch, vendors);
  // The helper replaces itself with the doctor by execv, so the status and output are the doctor's
  // own. If its setup fails, it ends with 125 and a line on standard error, which is why the
  // message below prints that stream as well.
  RunResult run = runProgram(TANDRIL_DENIED_NODE, "/", env, {TANDRIL_DOCTOR_PATH});
  RunResult json = runProgram(TANDRIL_DENIED_NODE, "/", env, {TANDRIL_DOCTOR_PATH, "--json"});
  EXPECT_EQ(run.exitStatus, 7) << run.out << run.err;
  EXPECT_EQ(json.exitStatus, 7);
  EXPECT_EQ(run.err, "");
  // As tandril-doctor-denied-node chooses them; the test runs on one thread.
  const struct passwd* nobody = getpwnam("nobody"); // cppcheck-suppress getpwnamCalled
  ASSERT_NE(nobody, nullptr);
  // One group name is enough: the helper clears the supplementary groups before it becomes nobody,
  // so the primary group is the only one left.
  const struct group* own = getgrgid(nobody->pw_gid); // cppcheck-suppress getgrgidCalled
  ASSERT_NE(own, nullptr);
  std::string groups = own->gr_name;
  // cppcheck-suppress getgrnamCalled
  std::string group = getgrnam("render") != nullptr ? "render" : "video";
  const doctor::Cause* disabled = causeNamed("rusticl-disabled");
  const doctor::Cause* denied = causeNamed("node-denied");
  ASSERT_TRUE(disabled != nullptr && denied != nullptr);
  // Compares from the platform's line to the end of the report; the 1 added steps over the newline
  // that the search begins with. If the line is missing, npos + 1 wraps to 0 and the whole report
  // is compared, which then fails at the first pattern.
  EXPECT_TRUE(linesMatch(
      run.out.substr(run.out.find("\n    Platform 0: ") + 1),
      {"    Platform 0: rusticl \\[Version: OpenCL .*\\]",
       "       no device: clGetDeviceIDs: Device not found\\.",
       "       Cause: " + regexQuote(disabled->sentence) +
           ": RUSTICL_ENABLE=llvmpipe gives it devices",
       "       Remedy: " + regexQuote(disabled->remedy),
       "       Cause: " + regexQuote(denied->sentence) + ": /dev/dri/renderD128 \\(group " + group +
           "\\): Permission denied; nobody is in the groups: " + groups,
       "       Remedy: " + regexQuote(denied->remedy), "", "Verdict: .*, exit status 7"}));
  // Both causes are expected, since either alone would leave out a reason: the variable is unset
  // and the node is closed to this user.
  EXPECT_EQ(jsonCauseIds(json.out), (std::vector<std::string>{"rusticl-disabled", "node-denied"}))
      << json.out;
  // The same facts as in the text, but as separate fields. The closing bracket after the node
  // shows that it is the only one listed, so none of the machine's own nodes came through the
  // private /dev.
  EXPECT_NE(json.out.find(R"("user":"nobody","groups":")" + groups +
                          R"(","device_nodes":[{"path":"/dev/dri/renderD128","group":")" + group +
                          R"(","error":"Permission denied"}])"),
            std::string::npos)
      << json.out;
}

TEST(DoctorOnClover, WithoutAGpuSaysSo) {
  if (*TANDRIL_CLOVER_LIBRARY == '\0') {
    GTEST_SKIP() << "Mesa's Clover is not installed";
  }
  TempDir scratch;
  std::string vendors = writeVendors(scratch, "vendors", {TANDRIL_CLOVER_LIBRARY});
  RunResult json = runDoctor(doctorEnvironment(scratch, vendors), {"--json"});
  EXPECT_EQ(json.exitStatus, 7) << json.out;
  // Whether there is a GPU is taken from the render nodes in the doctor's own report, so the test
  // holds on machines with and without one.
  bool gpu = json.out.find(R"("path":"/dev/dri/renderD)") != std::string::npos;
  // Checks both directions: the cause must be there without a render node and must be absent with
  // one. The status is 7 in either case.
  EXPECT_EQ(names(json.out, "no-gpu"), !gpu) << json.out;
}

// Measured on ocl-icd 2.3.1: OCL_ICD_FILENAMES (the Khronos loader's) and OCL_ICD_DEBUG change
// nothing, an unknown sort falls back to devices, a default platform must be a number.
TEST(DoctorLoaderVariables, EachSetVariableIsJudgedForThisLoader) {
  TempDir scratch;
  std::string vendors = writeVendors(scratch, "vendors", {TANDRIL_TP_LIBRARY});
  Environment env = doctorEnvironment(scratch, vendors);
  // Names a real driver, so a loader that did read this variable would have one more to load.
  env["OCL_ICD_FILENAMES"] = poclLibrary();
  env["OCL_ICD_PLATFORM_SORT"] = "fastest";
  env["OCL_ICD_DEFAULT_PLATFORM"] = "first";
  env["OCL_ICD_DEBUG"] = "15";
  RunResult run = runDoctor(env);
  // Malformed and ignored variables turn the loader's mark into [!] but leave the status at 0, as
  // the test platform still passes.
  EXPECT_EQ(run.exitStatus, 0) << run.out;
  // Only the part before the Drivers line is compared, so the seven variable and loader lines are
  // checked without repeating the driver's. If that line lacked its check mark, the search would
  // find nothing and the whole report would be compared and fail.
  EXPECT_TRUE(linesMatch(
      run.out.substr(0, run.out.find("[\xe2\x9c\x93] Drivers")),
      {"tandril-doctor: the OpenCL installation, checked", "", "\\[!\\] Loader: /.*",
       "    OpenCL ICD Loader .*", "    OCL_ICD_VENDORS=.*: read: the folder of \\.icd files",
       "    OCL_ICD_FILENAMES=" + regexQuote(poclLibrary()) + ": ignored by this loader",
       "    OCL_ICD_PLATFORM_SORT=fastest: malformed: neither devices nor none, so devices is used",
       "    OCL_ICD_DEFAULT_PLATFORM=first: malformed: not a platform number",
       "    OCL_ICD_DEBUG=15: ignored by this loader: built without debug support"}));
}

// The Khronos loader, unpacked beside ocl-icd where a root's making put it (make/khronos.sh),
// loaded first by LD_LIBRARY_PATH: OCL_ICD_FILENAMES names PoCL, which it reads, and
// OPENCL_VENDOR_PATH a folder with the test platform, which it ignores (ocl-icd would read it).
TEST(DoctorOnKhronosLoader, ReadsItsOwnVariablesAndProvesPocl) {
  const char* khronos = std::getenv("TANDRIL_TEST_KHRONOS_LOADER");
  if (khronos == nullptr || *khronos == '\0') {
    GTEST_SKIP() << "the Khronos ICD loader is not unpacked here (the forky root's making "
                    "unpacks it and in/ctest.sh names it in TANDRIL_TEST_KHRONOS_LOADER)";
  }
  std::string loader = khronos;
  TempDir scratch;
  // Left empty on purpose: PoCL can then come from OCL_ICD_FILENAMES alone, and the "1 of 1" below
  // also shows that the ignored folder added no driver.
  std::string vendors = writeVendors(scratch, "vendors", {});
  std::string ignoredFolder = writeVendors(scratch, "ignored", {TANDRIL_TP_LIBRARY});
  Environment env = doctorEnvironment(scratch, vendors);
  // The variable takes folders, so the file name is cut off at the last slash: /a/b/libOpenCL.so.1
  // gives /a/b.
  env["LD_LIBRARY_PATH"] = loader.substr(0, loader.rfind('/'));
  env["OCL_ICD_FILENAMES"] = poclLibrary();
  env["OPENCL_VENDOR_PATH"] = ignoredFolder;
  RunResult run = runDoctor(env);
  RunResult json = runDoctor(env, {"--json"});
  // The second loader on the search path is a warning with a cause and a remedy, and does not
  // change the status.
  EXPECT_EQ(run.exitStatus, 0) << run.out;
  EXPECT_EQ(json.exitStatus, 0) << json.out;
  const doctor::Cause* others = causeNamed("other-loaders");
  ASSERT_NE(others, nullptr);
  // ocl-icd, which the root's packages installed, stays on the search path.
  EXPECT_TRUE(linesMatch(
      run.out, {"tandril-doctor: the OpenCL installation, checked",
                "",
                "\\[!\\] Loader: " + regexQuote(loader) + "(\\.[0-9]+)*",
                "    Khronos OpenCL ICD Loader [0-9.]+ \\(Khronos Group\\), OpenCL [0-9.]+",
                "    also on the library search path: /.*/libOpenCL\\.so\\.1",
                "    OCL_ICD_VENDORS=" + regexQuote(vendors) + ": read: the folder of \\.icd files",
                "    OPENCL_VENDOR_PATH=" + regexQuote(ignoredFolder) + ": ignored by this loader",
                "    OCL_ICD_FILENAMES=" + regexQuote(poclLibrary()) +
                    ": read: driver libraries, ':' separated, loaded before the folder's",
                "    Cause: " + regexQuote(others->sentence),
                "    Remedy: " + regexQuote(others->remedy),
                kOk + " Drivers: 1 of 1 give platforms \\(" + regexQuote(vendors) +
                    ", from OCL_ICD_VENDORS\\)",
                "    " + kOk + " OCL_ICD_FILENAMES: " + regexQuote(poclLibrary()),
                "        loads as /.*",
                "        clIcdGetPlatformIDsKHR: (exported|by clGetExtensionFunctionAddress)",
                "        1 platform: Portable Computing Language \\(status 0\\)",
                kOk + " Platforms: 1, devices: 1",
                "    Platform 0: Portable Computing Language \\[Version: OpenCL [0-9.]+ PoCL .*\\]",
                "     - Device 0: .+ - .+ \\(Vendor ID: [0-9]+\\)",
                kOk + " Platform 0, Device 0: ABCDEABCDE",
                "",
                "Verdict: every device passes \\(1 device on 1 platform\\), exit status 0"}));
  // Each part is searched for by itself, so the order of the fields between parts is left open.
  // The driver's icd and registry fields are empty because a variable named it and no .icd file
  // did.
  for (const std::string& part :
       {std::string(R"("name":"Khronos OpenCL ICD Loader")"), std::string(R"("kind":"khronos")"),
        R"({"name":"OPENCL_VENDOR_PATH","value":")" + ignoredFolder +
            R"(","effect":"ignored by this loader","malformed":false})",
        R"({"icd":"","named_by":"OCL_ICD_FILENAMES","registry":"","skipped":"","file_problem":"",)"
        R"("library":")" +
            std::string(poclLibrary()) + "\"",
        std::string(R"("platforms":["Portable Computing Language"])"),
        std::string(R"("output":"ABCDEABCDE")")}) {
    EXPECT_NE(json.out.find(part), std::string::npos) << part << " in " << json.out;
  }
}

} // namespace
