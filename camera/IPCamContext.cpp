/*
 * Holds one camera's record together: it sets the starting values, cuts texts to their fixed
 * fields and answers the stop questions of the workers. The camera address and the two tokens pass
 * through the context's lock in both directions, while hostName, userName and password are filled
 * once at construction and read without it.
 */
#include "camera/IPCamContext.h"

#include <cstring>

void CopyText(char* field, size_t fieldSize, const char* text) {
  if (!field || fieldSize == 0) return;
  if (!text) text = "";
  // One byte is kept back for the NUL: a 130-character text in a 128-byte field is stored as its
  // first 127 characters. A null text has become an empty one by here.
  size_t n = strnlen(text, fieldSize - 1);
  std::memcpy(field, text, n);
  field[n] = '\0';
}

// The host goes into two fields: hostName keeps it as given, while cameraIp_ holds it only until
// SetCameraIp replaces it.
IPCamContext::IPCamContext(const char* host, int32_t port, const char* user, const char* pass,
                           int32_t id, int32_t type)
    : sitePort(port), cameraId(id) {
  CopyText(hostName, sizeof(hostName), host);
  CopyText(cameraIp_, sizeof(cameraIp_), host);
  CopyText(userName, sizeof(userName), user);
  CopyText(password, sizeof(password), pass);
  httpPort.store(port);
  protocolType.store(type);
  streamInfo.model = 0;
  streamInfo.videoCodec = IPCAM_CODEC_MPEG4;
  streamInfo.width = 0;
  streamInfo.height = 0;
  streamInfo.frameRate = 0.0;
  streamInfo.audioCodec = -1;
  streamInfo.audioChannels = 1;
  streamInfo.sampleRate = 48000;
  streamInfo.bitsPerSample = 16;
  streamInfo.audioBlockLength = 20500;
}

IPCamContext::~IPCamContext() {
  rtpChannels.clear();
  ringBuffer.Release();
  // The credentials leave no copy behind in freed memory.
  std::memset(password, 0, sizeof(password));
  std::memset(authToken_, 0, sizeof(authToken_));
  std::memset(fullAuthToken_, 0, sizeof(fullAuthToken_));
}

// Returns a copy made under the lock, so the caller's text stays whole even if SetCameraIp runs
// right afterwards.
std::string IPCamContext::CameraIp() const {
  std::lock_guard<std::mutex> guard(lock_);
  return std::string(cameraIp_);
}

void IPCamContext::SetCameraIp(const char* address) {
  std::lock_guard<std::mutex> guard(lock_);
  CopyText(cameraIp_, sizeof(cameraIp_), address);
}

std::string IPCamContext::AuthToken() const {
  std::lock_guard<std::mutex> guard(lock_);
  return std::string(authToken_);
}

std::string IPCamContext::FullAuthToken() const {
  std::lock_guard<std::mutex> guard(lock_);
  return std::string(fullAuthToken_);
}

// Both tokens change under one lock, but each getter locks for itself, so two getter calls in a
// row may see different generations.
void IPCamContext::SetAuthTokens(const std::string& cut, const std::string& full) {
  std::lock_guard<std::mutex> guard(lock_);
  CopyText(authToken_, sizeof(authToken_), cut.c_str());
  CopyText(fullAuthToken_, sizeof(fullAuthToken_), full.c_str());
}

int StopRequested(IPCamContext* context) {
  if (context->sessionRunning.load() == 0) {
    context->status.store(IPCAM_IS_OVER);
    return 1;
  }
  return 0;
}

int AudioStopRequested(IPCamContext* context) { return context->audioRunning.load() == 0 ? 1 : 0; }
