#pragma once
// Finding a camera on the network: ping, name resolution, the dynamic-DNS
// look-up and the Base64 credential token.

#include <cstddef>
#include <string>

struct IPCamContext;

namespace ipcam {

int LoadIcmpFunctions();  // 0 when echo requests can be sent, else -1
// Forgets them again, as when none could be loaded: pinging then lets
// every host count as reachable.
void UnloadIcmpFunctions();
int PingHost(const char* address, bool enabled, int timeoutMs);
int ResolveHost(const char* host, char* out, size_t outSize);
// Base64 (RFC 4648, padded) of the bytes.
std::string Base64Encode(const void* data, size_t length);
void BuildCredentialToken(IPCamContext* context);
int ResolveCamera(IPCamContext* context);
// Forgets the look-up servers' resolved addresses.
void ClearLookupServerCache();

}  // namespace ipcam
