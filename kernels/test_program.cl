// SPDX-License-Identifier: MIT
// Each byte gains its work-item's local id, so the output shows the range and its work-groups:
// ten A's in groups of five come back as "ABCDEABCDE".
__kernel void test_function(__global uchar* data, ulong size) {
  size_t id = get_global_id(0);
  if (id < size) {
    data[id] += (uchar)get_local_id(0);
  }
}
