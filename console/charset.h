// The caller's character set: how a terminal shows the code page 437 glyphs
// the door draws. Pure byte rules, shared by every platform: glyphs in,
// bytes out.
#pragma once

#include <string>

enum class Charset { cp437, utf8 };

/// The Unicode character that code page 437 byte code stands for; the
/// control codes below 32 stand for themselves.
[[nodiscard]] char32_t cp437_unicode(unsigned char code);

/// The bytes that show code page 437 glyph code on a terminal of charset:
/// the byte itself, or the character's UTF-8 form.
[[nodiscard]] std::string glyph(Charset charset, unsigned char code);
