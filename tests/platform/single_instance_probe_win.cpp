// A second launcher process in miniature for the Windows tests:
//   single_instance_probe PREFIX WAIT_MS HOLD_MS
// takes the named mutex (waiting up to WAIT_MS, as "--updated" does), and as
// its owner holds it for HOLD_MS and exits without releasing it (abandoned).
// Exit code 0: it was the owner; 1: another instance runs.
#include <windows.h>

#include <string>

#include "platform/single_instance.hpp"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  auto* instance = new zelvo::launcher::SingleInstance(argv[1]);
  if (instance->acquire(std::stoi(argv[2])) != zelvo::launcher::SingleInstance::Outcome::Owner) {
    return 1;
  }
  ::Sleep(static_cast<DWORD>(std::stoi(argv[3])));
  // Never destroyed: the process ends holding the mutex.
  ::ExitProcess(0);
}
