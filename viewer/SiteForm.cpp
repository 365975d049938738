#include "viewer/SiteForm.h"

namespace {

constexpr int32_t kLowestPort = 1;
constexpr int32_t kHighestPort = 65535;

// Widens byte by byte, which is right for ASCII only; here it gets just the output of to_string.
std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Cut to the field's width without parting a surrogate pair.
template <size_t N>
void SetBoxText(char16_t (&field)[N], std::u16string_view text) {
  SetFieldText(field, std::u16string(Utf16Cut(text, N - 1)));
}

// An untouched box keeps the bytes it was filled from, even those that are no
// UTF-8 (a list made elsewhere) and would not come back the same; a field
// that fills its whole width (no NUL) gets one.
template <size_t N>
void SetByteText(char (&field)[N], const std::u16string& text) {
  const std::string stored = FieldText(field);
  if (text != Utf16OfField(stored)) return SetFieldText(field, Utf8Cut(text, N - 1));
  if (stored.size() == N) SetFieldText(field, std::string(Utf8BytesCut(stored, N - 1)));
}

}  // namespace

std::u16string StreamRowText(int row) { return Ascii(std::to_string(row + 1)); }

std::u16string ProtocolRowText(int row) { return row == 0 ? u"Auto" : u"Type " + Ascii(std::to_string(row)); }

SiteForm FormOfSite(const SiteRecord& site) {
  SiteForm form;
  form.name = FieldText(site.name);
  form.host = FieldText(site.host);
  form.port = Ascii(std::to_string(site.port));
  form.account = Utf16OfField(FieldText(site.account));
  form.password = Utf16OfField(FieldText(site.password));
  form.rotation = site.rotation != 0;
  form.streamRow = site.streamIndex % kStreamRows;
  form.protocolRow = site.protocolType % kProtocolRows;
  form.sizeButton = site.videoSize == kVideoMiddle || site.videoSize == kVideoBig ? site.videoSize : kVideoSmall;
  return form;
}

std::optional<int32_t> ParsePortText(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  // Remembers where the digits start, so that a blank text or a lone sign is told apart from a
  // number.
  const size_t first = i;
  int32_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    // Stopping here keeps value at 655359 or less before the return, so a long run of digits
    // cannot overflow. Text after the digits is ignored: "80abc" gives 80.
    if (value > kHighestPort) return std::nullopt;
  }
  if (i == first || negative || value < kLowestPort) return std::nullopt;
  return value;
}

bool ReadSiteForm(const SiteForm& form, SiteRecord& site, SiteFormBox* refused) {
  const bool noHost = form.host.find_first_not_of(u" \t") == std::u16string::npos;
  const std::optional<int32_t> port = ParsePortText(form.port);
  if (noHost || !port) {
    if (refused) *refused = noHost ? SiteFormBox::kHost : SiteFormBox::kPort;
    return false;
  }
  if (refused) *refused = SiteFormBox::kNone;
  SetBoxText(site.name, form.name);
  SetBoxText(site.host, form.host);
  site.port = *port;
  SetByteText(site.account, form.account);
  SetByteText(site.password, form.password);
  site.rotation = form.rotation ? 1 : 0;
  // A selection is taken as a byte, so none (-1) reads as 255.
  site.streamIndex = static_cast<uint8_t>(static_cast<uint8_t>(form.streamRow) % kStreamRows);
  site.protocolType = static_cast<uint8_t>(static_cast<uint8_t>(form.protocolRow) % kProtocolRows);
  return true;
}
