// Writes the seed inputs of the reply and file readers' fuzz targets from
// what the device emulator really sends and what the site list really
// saves: build/tests/fuzz/fuzz-seeds [folder] (default: the source tree's
// tests/fuzz/seeds). Every seed begins with the bytes its target reads as
// options (see each target's comment).

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "camera/Configuration.h"
#include "camera/IPCamCgiClient.h"
#include "camera/commands/IPCamCommandRecords.h"
#include "camera/commands/MyselfCommandRecords.h"
#include "platform/Process.h"
#include "platform/Socket.h"
#include "tools/emulator/Device.h"
#include "viewer/SiteList.h"

namespace {

namespace fs = std::filesystem;

// Set once at the start of main, before the first Write; each seed goes into the subfolder of root
// named after its target.
fs::path root;
int written = 0;

// Creates the target's folder when needed and replaces a seed of the same name, so a repeated run
// leaves no stale bytes behind in it.
void Write(const std::string& target, const std::string& name, const std::string& bytes) {
  fs::path folder = root / target;
  fs::create_directories(folder);
  std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file that could not be opened also leaves the stream in a failed state, so this check covers
  // the open as well as the write. Ending the run here keeps an incomplete set from passing as a
  // good one.
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
    std::exit(1);
  }
  ++written;
}

// The reply to one request exactly as it came; the client keeps it whole
// (these replies are text).
std::string Fetch(const emu::Device& device, const std::string& path, bool withCredentials = true) {
  IPCamCgiClient client;
  client.SetAddress("127.0.0.1", device.Port());
  if (withCredentials) client.SetCredentials("admin", "secret");
  int result = client.Get(path.c_str());
  // Refusals and missing pages are wanted as seeds too, so these error results count as replies.
  // Anything else ends the run, because a seed without a reply would hold nothing but its option
  // bytes.
  if (result != IPCAM_HTTP_OK && result != IPCAM_HTTP_UNAUTHORIZED_ER && result != IPCAM_HTTP_NOT_FOUND_ER &&
      result != IPCAM_HTTP_NOT_OK_ER) {
    std::fprintf(stderr, "%s: no reply (%d)\n", path.c_str(), result);
    std::exit(1);
  }
  return client.Reply();
}

// The whole reply, also beyond what the client keeps.
std::string FetchWhole(const emu::Device& device, const std::string& path) {
  // Goes past IPCamCgiClient and reads the raw socket, since that client would cut the long reply
  // this is used for.
  int fd = platform::OpenTcpSocket();
  if (!platform::ConnectIpv4(fd, "127.0.0.1", device.Port())) std::exit(1);
  const std::string request = "GET /" + path + " HTTP/1.1\r\nAuthorization:Basic YWRtaW46c2VjcmV0\r\n\r\n";
  platform::Send(fd, request.data(), request.size());
  std::string reply;
  char buffer[4096];
  // The reply ends when the peer closes (Receive gives 0), on an error, or after 2 seconds of
  // silence. A device that held the connection open would therefore cost one 2-second wait but
  // lose no bytes.
  while (platform::WaitReadable(fd, 2000) == platform::WaitResult::kReady) {
    ssize_t n = platform::Receive(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    reply.append(buffer, static_cast<size_t>(n));
  }
  platform::CloseSocketFd(fd);
  return reply;
}

// Builds the three bytes that fuzz_myself_reply takes off the front: the code's low byte, its high
// byte, then the flags. Code 0x0123 with flags 0x08 gives 23 01 08, which the target joins again
// as 0x23 | (0x01 << 8).
std::string Code(int32_t code, uint8_t flags) {
  // The braces make a string of exactly three characters, so zero bytes, such as the high byte of
  // a small code, are kept.
  return {static_cast<char>(code & 0xFF), static_cast<char>((code >> 8) & 0xFF), static_cast<char>(flags)};
}

void CgiAndLookupSeeds(emu::Device& network, emu::Device& myself) {
  // The count-and-character constructor keeps a zero option byte; a plain "\x00" literal would
  // turn into an empty string and shift the reply to the front of the seed.
  Write("fuzz_cgi_reply", "network-table", std::string(1, '\x00') + Fetch(network, "GetNetwork.cgi"));
  Write("fuzz_cgi_reply", "status-in-bytes", std::string(1, '\x01') + Fetch(myself, "GetStatus.cgi"));
  Write("fuzz_cgi_reply", "unauthorized", std::string(1, '\x04') + Fetch(network, "GetVer.cgi", false));
  Write("fuzz_cgi_reply", "not-found", std::string(1, '\x05') + Fetch(network, "NoSuch.cgi"));
  Write("fuzz_cgi_reply", "set-name", std::string(1, '\x1B') + Fetch(myself, "SetName.cgi?CameraName=x"));
  // Longer than the client keeps.
  myself.SetSetting("Name.CameraName", std::string(9000, 'n'));
  Write("fuzz_cgi_reply", "beyond-the-buffer", std::string(1, '\x06') + FetchWhole(myself, "GetName.cgi"));
  // The same device goes on to MyselfSeeds, so the 9,000-character name is taken back here.
  myself.SetSetting("Name.CameraName", "");

  // A device of its own, so that the redirect is not installed on network, which still has to
  // answer the not-found request below.
  emu::Device lookup(emu::Family::kNetwork);
  if (!lookup.Start()) std::exit(1);
  emu::InstallDynamicDnsRedirect(lookup, "127.0.0.1", 8080);
  Write("fuzz_ddns_reply", "redirect-with-port", std::string(1, '\x00') + Fetch(lookup, "", false));
  Write("fuzz_ddns_reply", "redirect-in-pieces", std::string(1, '\x03') + Fetch(lookup, "", false));
  emu::InstallDynamicDnsRedirect(lookup, "camera.example.net");
  Write("fuzz_ddns_reply", "redirect-without-port", std::string(1, '\x00') + Fetch(lookup, "", false));
  Write("fuzz_ddns_reply", "not-found", std::string(1, '\x00') + Fetch(network, "NoSuch.cgi", false));
}

// Sets the device up first and fetches afterwards, because each reply shows the settings of the
// moment it is fetched.
void MyselfSeeds(emu::Device& myself) {
  myself.SetSetting("Users", "admin:admin\nguest:viewer");
  myself.SetSetting("DVRtype", "1");
  myself.SetSetting("StreamAuth", "1");
  myself.SetSetting("PTZ.PointName0", "Door");
  myself.SetSetting("Motion.Enable", "1");
  myself.SetSetting("Name.CameraName", "Hall");
  // Fetched once and shared by six seeds: the same status block is read under different command
  // codes.
  const std::string status = Fetch(myself, "GetStatus.cgi");
  // More users than the list holds, with names longer than its fields.
  std::string many;
  // Each name is one letter repeated 45 times. The letters run out after 26 users, so users 26 to
  // 29 have the same names as users 0 to 3. The line break goes in front of each user but the
  // first.
  for (int i = 0; i < 30; ++i) many += (many.empty() ? "" : "\n") + std::string(45, 'a' + i % 26) + ":operator";
  const std::string myUsers = myself.Setting("Users");
  myself.SetSetting("Users", many);
  const std::string manyUsers = Fetch(myself, "GetUser.cgi?ShowPrivilege=true");
  // Must come before the array below, whose two plain user seeds fetch the list again and need the
  // short one.
  myself.SetSetting("Users", myUsers);
  // The fetches in the initializers run in order while the array is built. Where a user list was
  // fetched with privileges, its flags have bit 3 set, so the target asks for the list in the same
  // way as the reply was made.
  struct Seed {
    const char* name;
    int32_t code;
    uint8_t flags;
    std::string reply;
  } seeds[] = {
      {"status", IPCAM_MYSELF_GET_STATUS, 0, status},
      {"check-status", IPCAM_MYSELF_CHECK_STATUS, 1, status},
      {"stream-auth", IPCAM_MYSELF_GET_STREAM_AUTH, 0, status},
      {"video", IPCAM_CMD_GET_VIDEO, 0, status},
      {"adjust", IPCAM_CMD_GET_ADJUST, 2, status},
      // Code 9 asks for its keys and then the status block: one reply answers both.
      {"motion", IPCAM_CMD_GET_MOTION, 0, status + "Enable = 1\nSensitivity = 1\n"},
      {"version", IPCAM_MYSELF_GET_VERSION, 0, Fetch(myself, "GetVer1.cgi")},
      {"myself", IPCAM_MYSELF_GET_MYSELF, 0, Fetch(myself, "GetMyself.cgi")},
      {"users-with-privileges", IPCAM_MYSELF_GET_USER, 0x08, Fetch(myself, "GetUser.cgi?ShowPrivilege=true")},
      {"users", IPCAM_MYSELF_GET_USER, 0, Fetch(myself, "GetUser.cgi?ShowPrivilege=false")},
      {"more-users-than-the-list-holds", IPCAM_MYSELF_GET_USER, 0x08, manyUsers},
      {"capability", IPCAM_MYSELF_GET_CAPABILITY, 0, Fetch(myself, "GetCapability.cgi")},
      {"motion-keys", IPCAM_MYSELF_GET_MOTION_DETECT, 0, Fetch(myself, "GetMotionDetect.cgi")},
      {"name", IPCAM_MYSELF_GET_NAME, 0, Fetch(myself, "GetName.cgi")},
      {"mail", IPCAM_MYSELF_GET_MAIL, 0, Fetch(myself, "GetMail.cgi")},
      {"ip", IPCAM_MYSELF_GET_IP, 0, Fetch(myself, "GetIP.cgi")},
      {"http", IPCAM_MYSELF_GET_HTTP, 0, Fetch(myself, "GetHttp.cgi")},
      {"time", IPCAM_MYSELF_GET_TIME, 0, Fetch(myself, "GetTime.cgi")},
      {"ftp", IPCAM_MYSELF_GET_FTP, 0, Fetch(myself, "GetFtp.cgi")},
      {"ddns", IPCAM_MYSELF_GET_DDNS, 0, Fetch(myself, "GetDDNS.cgi")},
      {"language", IPCAM_MYSELF_GET_LANGUAGE, 0, Fetch(myself, "GetLanguage.cgi")},
      {"io", IPCAM_CMD_GET_IO, 0, Fetch(myself, "GetIO.cgi")},
      {"ccd", IPCAM_CMD_GET_CCD, 0, Fetch(myself, "GetCCD.cgi")},
      {"ptz", IPCAM_CMD_GET_PTZ, 0, Fetch(myself, "GetPTZ.cgi")},
      {"dvr-type", IPCAM_CMD_GET_DVR, 0, Fetch(myself, "GetDVRtype.cgi")},
  };
  for (const Seed& seed : seeds) Write("fuzz_myself_reply", seed.name, Code(seed.code, seed.flags) + seed.reply);
}

// These texts are written by hand and need no device, and no option byte is put in front of them.
// They differ in how values end: with marks and line breaks, with marks on a single line, and with
// line breaks and stray spaces alone.
void ConfigurationSeeds() {
  Write("fuzz_config", "all-keys",
        "Ping_Enable=y\r\nPing_Timeout=3000<E>\r\nGet_Timeout=5000<E>\r\nSet_Timeout=5000<E>\r\n"
        "UsePCTime=n\r\nDDNS_Server1=lookup1.example.net<E>\r\nDDNS_Server2=lookup2.example.net<E>\r\n");
  Write("fuzz_config", "negative-stops", "Ping_Timeout=-1<E>Get_Timeout=3000<E>UsePCTime=Y");
  Write("fuzz_config", "no-end-marks", "Get_Timeout= 5000\r\nDDNS_Server2=  lookup.example.net \r\n");
}

void SiteListSeeds() {
  fs::path folder = fs::temp_directory_path() / "ipcam-seeds";
  fs::create_directories(folder);
  // SaveSiteList writes to the program folder, so it is pointed at a temporary one before the list
  // is saved.
  platform::SetProgramFolder(folder.string());
  SiteList.clear();
  // One record stays as NewSiteRecord makes it and the other has its fields filled, so the seed
  // shows both. The partial-record seed below relies on there being exactly two, in this order.
  SiteList.push_back(NewSiteRecord());
  SiteRecord named = NewSiteRecord();
  SetFieldText(named.name, u"Hall camera");
  SetFieldText(named.host, u"192.0.2.10");
  named.port = 8080;
  named.videoSize = 2;
  named.rotation = 1;
  named.streamIndex = 3;
  named.protocolType = 2;
  SiteList.push_back(named);
  if (!SaveSiteList()) std::exit(1);
  std::ifstream in(folder / kUserSiteFile, std::ios::binary);
  std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Write("fuzz_site_list", "user-file", std::string(1, '\x00') + saved);
  // The filled second record comes first and whole, followed by the first 100 bytes of the other.
  // A record is longer than that, so the file divided by the record size gives 1, and the target
  // checks that exactly one site is loaded. The leading byte has bit 0 set, which selects the
  // preset file.
  Write("fuzz_site_list", "preset-file-with-a-partial-record",
        std::string(1, '\x01') + saved.substr(sizeof(SiteRecord)) + saved.substr(0, 100));
  fs::remove_all(folder);
  platform::SetProgramFolder("");
}

}  // namespace

int main(int argc, char** argv) {
  root = argc > 1 ? fs::path(argv[1]) : fs::path(IPCAM_SEED_FOLDER);
  // The reset comes first, so that the 2-second timeout set after it stands for the fetches.
  ipcam::ResetConfiguration();
  ipcam::Get_Timeout = 2000;
  emu::Device network(emu::Family::kNetwork), myself(emu::Family::kMyself);
  // The same account that Fetch sends; with another one the replies would be refusals instead of
  // the tables the seeds are for.
  network.SetAccount("admin", "secret");
  myself.SetAccount("admin", "secret");
  if (!network.Start() || !myself.Start()) return 1;
  // Runs before MyselfSeeds, which fills the shared device with users, names and other settings.
  CgiAndLookupSeeds(network, myself);
  MyselfSeeds(myself);
  ConfigurationSeeds();
  SiteListSeeds();
  std::printf("%d seeds written under %s\n", written, root.c_str());
  return 0;
}
