/*
 * Builds one argument list in order, then hands it to the Java executable with the game data
 * folder as working directory. Order matters: java passes whatever follows the main class name to
 * that class, so every item appended later reaches the launcher, not the virtual machine.
 */
#include "tasks/StartJar.h"

#include <list>
#include <string>

#include "ProxyInformation.h"
#include "io/File.h"
#include "platform/platform.h"
#include "utils/Settings.h"

bool StartJar(Settings& settings) {
  std::list<std::string> arguments = {"-cp",
                                      (settings.launcherDir / settings.jarName).toUnixyPath(),
                                      settings.javaMainClass};
  if (brenik::platform::getOSFriendlyName().find("Windows 10") != std::string::npos) {
    arguments.push_back("--winTen");
  }
  const ProxyInformation& proxy = ProxyInformation::instance;
  // An empty string means unknown here: a host with an empty port adds neither option.
  if (!proxy.proxyHost.empty() && !proxy.proxyPort.empty()) {
    arguments.insert(arguments.end(),
                     {"--proxyHost", proxy.proxyHost, "--proxyPort", proxy.proxyPort});
  }
  for (std::string& argument : settings.getJavaArguments()) {
    arguments.push_back(std::move(argument));
  }

  File java(settings.javaDir / brenik::platform::getJavaExecutablePath());
  return java.launchApplication(arguments, settings.workDir.toUnixyPath(), true);
}
