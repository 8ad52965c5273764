// Updating one launcher component folder in-process and recording the
// installed version.

#ifndef BRENIK_APPLICATION_TASKS_UPDATEFERROWCOMPONENT_H_
#define BRENIK_APPLICATION_TASKS_UPDATEFERROWCOMPONENT_H_

#include <memory>
#include <string>

#include "Window.h"
#include "filesystem/base_filesystem.h"
#include "filesystem/path.h"
#include "net/NetQueue.h"
#include "utils/UpdateEntry.h"

// Brings `target` to the release of `entry`, staging downloads in
// `staging`, and blocks until done; the window is opened with the title
// "Updating " + name + "..." and then shows the run's progress. After a
// successful update, whose changes ferrowUpdate has synced to the disk,
// target/".version" is replaced by exactly the bytes of `entry.version`,
// synced before and after its rename (replaceVersionFile), so that after a
// crash of the system the version file never names content that is not
// there.
//
// The version file is removed, and its removal synced, once every download
// succeeded, before the first change of the folder: from then until the new
// one is written, the folder records no version. A removal that fails ends
// the task (false) with the folder untouched.
//
// True when both succeeded. An update that fails before that removal (its
// manifest, inspection or downloads) leaves the version file as it was. A
// version file that cannot be opened, written, synced or closed is an Error
// line and a breadcrumb, and false, although the folder was updated: the
// next start finds the component out of date and updates it again.
bool UpdateFerrowComponent(brenik::net::NetQueue& queue, const UpdateEntry& entry,
                           const std::string& name, const brenik::filesystem::path& target,
                           const brenik::filesystem::path& staging, Window& window);
// The same, with every file operation (the update's and the version
// file's) going through `fs`; the overload above uses the real disk.
bool UpdateFerrowComponent(brenik::net::NetQueue& queue, const UpdateEntry& entry,
                           const std::string& name, const brenik::filesystem::path& target,
                           const brenik::filesystem::path& staging, Window& window,
                           std::shared_ptr<brenik::filesystem::base_filesystem> fs);

#endif  // BRENIK_APPLICATION_TASKS_UPDATEFERROWCOMPONENT_H_
