#include "viewer/SiteForm.h"

namespace {

constexpr int32_t kLowestPort = 1;
constexpr int32_t kHighestPort = 65535;
constexpr char16_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Cut to the field's width without parting a surrogate pair.
template <size_t N>
void SetBoxText(char16_t (&field)[N], std::u16string_view text) {
  size_t n = text.size() < N - 1 ? text.size() : N - 1;
  if (n < text.size() && n > 0 && IsHighSurrogate(text[n - 1]) && IsLowSurrogate(text[n])) --n;
  SetFieldText(field, std::u16string(text.substr(0, n)));
}

// An untouched box keeps the bytes it was filled from, even those that are no
// UTF-8 (a list made elsewhere) and would not come back the same.
template <size_t N>
void SetByteText(char (&field)[N], const std::u16string& text) {
  if (text == Utf16OfField(FieldText(field))) return;
  SetFieldText(field, Utf8Cut(text, N - 1));
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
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
  form.sizeButton = site.videoSize == 1 || site.videoSize == 2 ? site.videoSize : 0;
  return form;
}

std::optional<int32_t> ParsePortText(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  const size_t first = i;
  int32_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    if (value > kHighestPort) return std::nullopt;
  }
  if (i == first || negative || value < kLowestPort) return std::nullopt;
  return value;
}

bool ReadSiteForm(const SiteForm& form, SiteRecord& site) {
  const std::optional<int32_t> port = ParsePortText(form.port);
  if (!port) return false;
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

std::u16string Utf16OfField(std::string_view bytes) {
  std::u16string out;
  for (size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    int length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                   : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (int k = 1; k < length; ++k) {
      const auto next = i + k < bytes.size() ? static_cast<unsigned char>(bytes[i + k]) : 0;
      if ((next & 0xC0) != 0x80) {
        length = 0;
        break;
      }
      c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are no characters.
    if ((length == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)))
      length = 0;
    if (length == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += static_cast<size_t>(length);
  }
  return out;
}

std::string Utf8Cut(std::u16string_view text, size_t maxBytes) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      c = kReplacement;
    }
    std::string bytes;
    AppendUtf8(bytes, c);
    if (out.size() + bytes.size() > maxBytes) break;
    out += bytes;
  }
  return out;
}
