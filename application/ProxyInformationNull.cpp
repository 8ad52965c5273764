// The proxy record of a platform that offers no proxy settings: it stays
// empty, so no proxy line is written and the Java launcher gets no proxy
// arguments.

#include "ProxyInformation.h"

ProxyInformation::ProxyInformation() : flag(false) {}

ProxyInformation ProxyInformation::instance;

void _fetchProxyAutoConfigURL(ProxyConfig&) {}
void _fetchManualProxy(ProxyConfig&) {}
void _fetchProxyBypassList(ProxyConfig&) {}
