// Global memory blocks, and the clipboard: text through SDL's clipboard, every
// other format in a store inside the process.
#include "platform/window/clipboard.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/gdi/gdi.h"                // BITMAPINFOHEADER
#include "platform/graphics/font_face.h" // CharacterOfAnsiByte

// ---------------------------------------------------------------------------
// Global memory

namespace
{
// The bytes are sized once in GlobalAlloc and never resized, so pointers from GlobalLock stay good
// until the block is freed.
struct BLOCK
{
  std::vector<uint8_t> bytes;
  int locks = 0;
};

// Handles are checked against the live blocks, so a stale or made-up handle
// is refused instead of followed. Blocks may be used from loader threads.
struct BLOCKS
{
  std::mutex mutex;
  std::unordered_map<void*, std::unique_ptr<BLOCK>> live;
};
BLOCKS& Blocks()
{
  static BLOCKS* blocks = new BLOCKS; // outlives every static that frees blocks
  return *blocks;
}

// The caller must hold the mutex: the lookup takes no lock itself, and another thread could free
// the block while the pointer is in use.
BLOCK* FindBlock(void* handle)
{
  auto found = Blocks().live.find(handle);
  return found == Blocks().live.end() ? nullptr : found->second.get();
}
} // namespace

HGLOBAL GlobalAlloc(UINT /*flags*/, size_t bytes)
{
  if (bytes == 0 || bytes > GLOBAL_MEMORY_MAX_BYTES)
    return nullptr;
  auto block = std::make_unique<BLOCK>();
  try
  {
    block->bytes.assign(bytes, 0);
  }
  catch (const std::bad_alloc&)
  {
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(Blocks().mutex);
  // The block's own address is its handle. It is read before the move, which empties `block` but
  // leaves the object where it is.
  void* handle = block.get();
  Blocks().live.emplace(handle, std::move(block));
  return handle;
}

void* GlobalLock(HGLOBAL handle)
{
  std::lock_guard<std::mutex> lock(Blocks().mutex);
  BLOCK* block = FindBlock(handle);
  if (!block)
    return nullptr;
  // The count only feeds GlobalUnlock's answer; GlobalFree drops a block however many locks it
  // has.
  ++block->locks;
  return block->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL handle)
{
  std::lock_guard<std::mutex> lock(Blocks().mutex);
  BLOCK* block = FindBlock(handle);
  // FALSE also stands for the last unlock. After two locks the first unlock gives TRUE (1 left),
  // the second FALSE (0 left), and a third changes nothing.
  if (!block || block->locks == 0)
    return FALSE;
  --block->locks;
  return block->locks > 0;
}

HGLOBAL GlobalFree(HGLOBAL handle)
{
  std::lock_guard<std::mutex> lock(Blocks().mutex);
  if (!handle || Blocks().live.erase(handle) == 0)
    return handle;
  return nullptr;
}

size_t GlobalSize(HGLOBAL handle)
{
  std::lock_guard<std::mutex> lock(Blocks().mutex);
  BLOCK* block = FindBlock(handle);
  return block ? block->bytes.size() : 0;
}

// ---------------------------------------------------------------------------
// Windows-1252 and UTF-8

std::string Utf8FromWindows1252(const std::string& text)
{
  std::string out;
  out.reserve(text.size());
  for (unsigned char byte : text)
  {
    const uint32_t c = CharacterOfAnsiByte(byte);
    if (c < 0x80)
      out += char(c);
    else if (c < 0x800)
    {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    }
    else
    {
      // Three bytes reach every character up to U+FFFF, which covers the code page: the euro sign
      // U+20AC becomes E2 82 AC.
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

namespace
{
// The byte for a character, or '?' when the code page lacks it.
char AnsiByteOf(uint32_t c)
{
  // In these two ranges byte and character have the same number; only 0x80-0x9F need the table.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
    return char(c);
  static const std::unordered_map<uint32_t, char> table = [] {
    std::unordered_map<uint32_t, char> made;
    // The table is built by running the forward mapping over the 32 special bytes, so both
    // directions agree.
    for (int byte = 0x80; byte < 0xA0; ++byte)
      made.emplace(CharacterOfAnsiByte(uint8_t(byte)), char(byte));
    return made;
  }();
  const auto found = table.find(c);
  return found == table.end() ? '?' : found->second;
}
} // namespace

std::string Windows1252FromUtf8(const std::string& text)
{
  std::string out;
  out.reserve(text.size());
  const size_t size = text.size();
  for (size_t i = 0; i < size;)
  {
    const unsigned char lead = uint8_t(text[i]);
    // Length stays 0 for a byte that cannot start a character, such as a stray continuation byte,
    // and that makes it invalid below.
    int length = 0;
    uint32_t c = 0;
    if (lead < 0x80)
      length = 1, c = lead;
    else if ((lead & 0xE0) == 0xC0)
      length = 2, c = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0)
      length = 3, c = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0)
      length = 4, c = lead & 0x07;
    // The whole sequence must fit in the text before its continuation bytes are read, so a cut-off
    // end never reads past it.
    bool valid = length > 0 && i + size_t(length) <= size;
    for (int k = 1; valid && k < length; ++k)
    {
      const unsigned char next = uint8_t(text[i + size_t(k)]);
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    // Over-long forms are as invalid as broken ones.
    static constexpr uint32_t SMALLEST[5] = {0, 0, 0x80, 0x800, 0x10000};
    // C0 AF decodes to 0x2F with length 2, below the smallest 0x80, so it is refused. Length 0 has
    // already failed `valid`.
    if (!valid || c < SMALLEST[length] || c > 0x10FFFF)
    {
      out += '?';
      ++i;
      continue;
    }
    out += AnsiByteOf(c);
    i += size_t(length);
  }
  return out;
}

// ---------------------------------------------------------------------------
// The clipboard

namespace
{
// Owns every block in `formats` and `rendered`: a handle that leaves either map must be freed, and
// one still in a map must not be freed elsewhere.
struct CLIPBOARD
{
  bool open = false;
  std::map<UINT, HGLOBAL> formats; // everything but text
  bool hasText = false;            // the store's text (when SDL's is not used)
  std::string text;                // Windows-1252, CR LF
  bool textInSdl = false;          // the last text set went to SDL
  std::map<UINT, HGLOBAL> rendered; // text handed out by GetClipboardData
  std::map<std::string, UINT> registered;
  UINT nextRegistered = 0xC000;

  ~CLIPBOARD() { Clear(); }
  // Leaves `open` and the registered names alone, so a format number handed out earlier keeps its
  // meaning after the clipboard is emptied.
  void Clear()
  {
    for (auto& entry : formats)
      GlobalFree(entry.second);
    for (auto& entry : rendered)
      GlobalFree(entry.second);
    formats.clear();
    rendered.clear();
    hasText = false;
    textInSdl = false;
    text.clear();
  }
};
CLIPBOARD& Board()
{
  static CLIPBOARD board;
  return board;
}

bool IsText(UINT format) { return format == CF_TEXT || format == CF_OEMTEXT; }

// Drops a CR only when an LF follows it; a lone CR stays. "a\r\nb\rc" becomes "a\nb\rc".
std::string ToLineFeeds(const std::string& text)
{
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
      out += text[i];
  return out;
}

// Adds a CR only before an LF that has none, so text that already has CR LF ends is not doubled.
std::string ToCarriageReturnLineFeeds(const std::string& text)
{
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i)
  {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
      out += '\r';
    out += text[i];
  }
  return out;
}

// A whole uncompressed bitmap: header, colour table and rows inside the block.
bool IsWholeDib(HGLOBAL handle)
{
  const size_t size = GlobalSize(handle);
  // A handle that is no live block has size 0 and is turned away here, before its bytes are
  // copied.
  if (size < sizeof(BITMAPINFOHEADER))
    return false;
  BITMAPINFOHEADER header;
  std::memcpy(&header, GlobalLock(handle), sizeof(header));
  GlobalUnlock(handle);
  // A negative height marks a top-down bitmap. It is widened before the sign changes because the
  // lowest 32-bit value has no positive counterpart in 32 bits.
  const int64_t width = header.biWidth, height = header.biHeight < 0 ? -int64_t(header.biHeight) : header.biHeight;
  const int bits = header.biBitCount;
  // The limits on width and height also keep the sum below far from overflow: at most 2^18 bytes a
  // row times 2^16 rows.
  if (header.biSize < sizeof(header) || header.biSize > size || width <= 0 || height == 0 || width > (1 << 16) ||
    height > (1 << 16) || header.biPlanes != 1 || header.biCompression != 0 ||
    (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
    return false;
  uint64_t colours = 0;
  // A count of 0 means the full table, 256 entries at 8 bits. Deeper bitmaps add no table to the
  // size.
  if (bits <= 8)
    colours = header.biClrUsed ? std::min<uint64_t>(header.biClrUsed, uint64_t{1} << bits) : uint64_t{1} << bits;
  // Rows are padded to 4 bytes: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 = 3 words, so 12
  // bytes.
  const uint64_t stride = ((uint64_t(width) * uint64_t(bits) + 31) / 32) * 4;
  return uint64_t(header.biSize) + colours * 4 + stride * uint64_t(height) <= size;
}

// Asked afresh on each call, since video may start or stop while the clipboard is in use.
bool SdlText() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }
} // namespace

bool ClipboardUsesSystemText() { return SdlText(); }

BOOL OpenClipboard(HWND /*owner*/)
{
  CLIPBOARD& board = Board();
  if (board.open)
    return FALSE;
  board.open = true;
  return TRUE;
}

BOOL CloseClipboard()
{
  CLIPBOARD& board = Board();
  if (!board.open)
    return FALSE;
  board.open = false;
  return TRUE;
}

BOOL EmptyClipboard()
{
  CLIPBOARD& board = Board();
  if (!board.open)
    return FALSE;
  board.Clear();
  // CurrentText prefers SDL's text, so without this the old text would come back after the store
  // is emptied.
  if (SdlText())
    SDL_SetClipboardText("");
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data)
{
  CLIPBOARD& board = Board();
  // Data rendered later on request is not served: the block must be given.
  if (!board.open || format == 0 || !data || GlobalSize(data) == 0)
    return nullptr;
  if (IsText(format))
  {
    const size_t size = GlobalSize(data);
    const char* bytes = static_cast<const char*>(GlobalLock(data));
    // The length is bounded by the block, as the text may lack a terminator.
    std::string text(bytes, strnlen(bytes, size));
    GlobalUnlock(data);
    // When SDL refuses the text this becomes false, which lets CurrentText fall back on the copy
    // kept in the store.
    board.textInSdl = SdlText() && SDL_SetClipboardText(Utf8FromWindows1252(ToLineFeeds(text)).c_str()) == 0;
    board.text = std::move(text);
    board.hasText = true;
    // The text has been copied, so the block is freed at once. The handle returned only reports
    // success and no longer names a live block.
    GlobalFree(data);
    return data;
  }
  if (format == CF_DIB && !IsWholeDib(data))
    return nullptr;
  auto found = board.formats.find(format);
  // Setting the same handle again must not free it, or the map would keep a dead block.
  if (found != board.formats.end() && found->second != data)
    GlobalFree(found->second);
  board.formats[format] = data;
  return data;
}

namespace
{
// The text on the clipboard, if any: SDL's when the last text went there (or
// another program put some), else the store's.
bool CurrentText(std::string& text)
{
  CLIPBOARD& board = Board();
  if (SdlText() && SDL_HasClipboardText())
  {
    char* utf8 = SDL_GetClipboardText();
    if (utf8)
    {
      text = ToCarriageReturnLineFeeds(Windows1252FromUtf8(utf8));
      SDL_free(utf8);
      return true;
    }
  }
  // If the last text went to SDL and SDL has none now, the store's copy counts as outdated and is
  // not offered.
  if (board.hasText && !board.textInSdl)
  {
    text = board.text;
    return true;
  }
  return false;
}
} // namespace

HANDLE GetClipboardData(UINT format)
{
  CLIPBOARD& board = Board();
  if (!board.open)
    return nullptr;
  if (!IsText(format))
  {
    auto found = board.formats.find(format);
    return found == board.formats.end() ? nullptr : found->second;
  }
  std::string text;
  if (!CurrentText(text))
    return nullptr;
  // The extra byte holds the terminator, and it also keeps empty text from asking for 0 bytes,
  // which GlobalAlloc refuses.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  if (!block)
    return nullptr;
  std::memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
  GlobalUnlock(block);
  // The earlier block goes only once the new one is filled, so a failed allocation leaves it
  // valid. CF_TEXT and CF_OEMTEXT each keep their own.
  auto previous = board.rendered.find(format);
  if (previous != board.rendered.end())
    GlobalFree(previous->second);
  board.rendered[format] = block;
  return block;
}

// Works with the clipboard closed too. For text it follows the same choice as CurrentText but
// converts nothing.
BOOL IsClipboardFormatAvailable(UINT format)
{
  CLIPBOARD& board = Board();
  if (IsText(format))
  {
    if (SdlText() && SDL_HasClipboardText())
      return TRUE;
    return board.hasText && !board.textInSdl;
  }
  return board.formats.count(format) ? TRUE : FALSE;
}

UINT RegisterClipboardFormatA(const char* name)
{
  if (!name || !*name)
    return 0;
  std::string key(name);
  // The lower-case name is the key, so "Foo" and "FOO" share a number. The unsigned parameter
  // matters because tolower is undefined for negative values.
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  CLIPBOARD& board = Board();
  auto found = board.registered.find(key);
  if (found != board.registered.end())
    return found->second;
  // Once the 16384 numbers are used up new names get 0, while known names are still found above.
  if (board.nextRegistered > 0xFFFF)
    return 0;
  const UINT id = board.nextRegistered++;
  board.registered.emplace(std::move(key), id);
  return id;
}

void ResetClipboardForTests()
{
  CLIPBOARD& board = Board();
  board.Clear();
  board.open = false;
}
