// The process-wide record of the system's proxy settings.
//
// The start-up information lines tell whether each part is present, and the
// Java launcher receives the host and port. A platform that has proxy
// settings fills the record through the three fetch operations; where the
// platform has none to offer (ProxyInformationNull.cpp) they do nothing and
// the record stays empty for the whole run.

#ifndef BRENIK_APPLICATION_PROXYINFORMATION_H_
#define BRENIK_APPLICATION_PROXYINFORMATION_H_

#include <string>

struct ProxyInformation {
  // Every string empty, the flag false.
  ProxyInformation();

  std::string autoConfigURL;  // URL of a proxy auto-configuration script
  std::string manualProxy;    // an explicitly specified proxy
  std::string bypassList;     // hosts that bypass the proxy
  std::string proxyHost;      // handed to the Java launcher as --proxyHost
  std::string proxyPort;      // handed to the Java launcher as --proxyPort
  bool flag;                  // read by no part of the bootstrap

  // Built before main runs; only read afterwards.
  static ProxyInformation instance;
};

// What a platform's proxy query fills in.
using ProxyConfig = ProxyInformation;

// Not called by either program, whose record holds no proxy on this
// platform; kept for a platform that queries its proxy settings.
void _fetchProxyAutoConfigURL(ProxyConfig& config);
void _fetchManualProxy(ProxyConfig& config);
void _fetchProxyBypassList(ProxyConfig& config);

#endif  // BRENIK_APPLICATION_PROXYINFORMATION_H_
