// What tests of the start sequence reach beyond its interface: a limit of
// their own for the waits on other runs' update locks. Only tests include
// this header.

#ifndef BRENIK_APPLICATION_MAIN_TESTING_H_
#define BRENIK_APPLICATION_MAIN_TESTING_H_

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Window.h"
#include "filesystem/base_filesystem.h"
#include "net/NetQueue.h"

// commonMain with every file operation going through `fs`, whose waits for
// other runs' update locks take `lockWaitLimit` at most together.
int commonMain(brenik::net::NetQueue& queue, Window* window, std::vector<std::string>& args,
               const std::string& productManifestUrl,
               const std::shared_ptr<brenik::filesystem::base_filesystem>& fs,
               std::chrono::milliseconds lockWaitLimit);

#endif  // BRENIK_APPLICATION_MAIN_TESTING_H_
