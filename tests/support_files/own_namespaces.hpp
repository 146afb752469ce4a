#pragma once
// Runs the current test again inside namespaces of its own: the test program starts itself
// under `unshare` with a filter naming only this test, after shell commands that prepare the
// new namespaces (addresses, a private mount), and the namespaces end with it. What the rerun
// does (servers it starts, addresses it binds, firewall rules it loads) is invisible to every
// other test running meanwhile, and theirs to it.
//
//   TEST(Suite, Name) {
//     if (!test::in_own_namespaces("-n", "ip link set lo up")) return;
//     ...  // runs only inside the namespaces
//   }

#include <string>

namespace mercavo::test {

// In the test as ctest starts it: reruns it under `unshare {flags}` after `setup` (run by sh
// with `set -e`), checks that the rerun passed (or skips the test when this machine cannot make
// namespaces) and returns false. In the rerun: returns true at once.
bool in_own_namespaces(const std::string& unshare_flags, const std::string& setup);

// True in a rerun made by in_own_namespaces.
bool inside_own_namespaces();

}  // namespace mercavo::test
