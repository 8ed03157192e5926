#pragma once
// Windows metafiles: a writer that records drawing calls made on a metafile
// device context, and a player that draws a metafile's records into a device
// context. The bytes are the standard Windows metafile layout (an 18-byte
// header, then records of a 32-bit size in words, a 16-bit function and its
// parameters, ending with an end record), so pictures can be exchanged with
// files and with documents that embed metafiles.
//
// The player serves the records the writer emits and a small set of plain
// shape and text records:
//   state:   META_SETMAPMODE, META_SETWINDOWORG, META_SETWINDOWEXT,
//            META_SETVIEWPORTEXT, META_SETSTRETCHBLTMODE, META_SETBKMODE, META_SETBKCOLOR,
//            META_SETTEXTCOLOR, META_SETTEXTALIGN, META_SETPOLYFILLMODE
//   objects: META_CREATEPENINDIRECT, META_CREATEBRUSHINDIRECT,
//            META_CREATEFONTINDIRECT, META_SELECTOBJECT, META_DELETEOBJECT
//   drawing: META_MOVETO, META_LINETO, META_POLYLINE, META_POLYGON,
//            META_RECTANGLE, META_ELLIPSE, META_TEXTOUT, META_STRETCHDIB
// Any other record, or a record whose size disagrees with its parameters,
// fails the play. Dashed and dotted pens draw solid; font escapement is not
// served (text is drawn level).
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"

// Record functions (the low byte names the call, the high byte is the
// parameter count that older writers stored there).
constexpr uint16_t META_EOF = 0x0000;
constexpr uint16_t META_SETBKMODE = 0x0102;
constexpr uint16_t META_SETMAPMODE = 0x0103;
constexpr uint16_t META_SETPOLYFILLMODE = 0x0106;
constexpr uint16_t META_SETSTRETCHBLTMODE = 0x0107;
constexpr uint16_t META_SETTEXTALIGN = 0x012E;
constexpr uint16_t META_SELECTOBJECT = 0x012D;
constexpr uint16_t META_DELETEOBJECT = 0x01F0;
constexpr uint16_t META_SETBKCOLOR = 0x0201;
constexpr uint16_t META_SETTEXTCOLOR = 0x0209;
constexpr uint16_t META_SETWINDOWORG = 0x020B;
constexpr uint16_t META_SETWINDOWEXT = 0x020C;
constexpr uint16_t META_SETVIEWPORTEXT = 0x020E;
constexpr uint16_t META_LINETO = 0x0213;
constexpr uint16_t META_MOVETO = 0x0214;
constexpr uint16_t META_CREATEPENINDIRECT = 0x02FA;
constexpr uint16_t META_CREATEFONTINDIRECT = 0x02FB;
constexpr uint16_t META_CREATEBRUSHINDIRECT = 0x02FC;
constexpr uint16_t META_POLYGON = 0x0324;
constexpr uint16_t META_POLYLINE = 0x0325;
constexpr uint16_t META_ELLIPSE = 0x0418;
constexpr uint16_t META_RECTANGLE = 0x041B;
constexpr uint16_t META_TEXTOUT = 0x0521;
constexpr uint16_t META_STRETCHDIB = 0x0F43;

// The placeable header some files put before the metafile: this key as a
// little-endian 32-bit word, a handle, the bounding box (left, top, right,
// bottom, signed 16-bit), units per inch, a reserved word and a checksum.
constexpr uint32_t META_PLACEABLE_KEY = 0x9AC6CDD7u;
constexpr size_t META_PLACEABLE_SIZE = 22;
// The standard header: type (1 memory, 2 disk), header size in words (9),
// version, file size in words, object count, largest record in words, 0.
constexpr size_t META_HEADER_SIZE = 18;
constexpr uint16_t META_VERSION = 0x0300;

// Mapping modes.
constexpr int MM_TEXT = 1;
constexpr int MM_LOMETRIC = 2;
constexpr int MM_HIMETRIC = 3;
constexpr int MM_LOENGLISH = 4;
constexpr int MM_HIENGLISH = 5;
constexpr int MM_TWIPS = 6;
constexpr int MM_ISOTROPIC = 7;
constexpr int MM_ANISOTROPIC = 8;

// Pen styles, brush styles, hatches and text alignment: platform/gdi/gdi.h.
// Polygon fill modes.
constexpr int ALTERNATE = 1;
constexpr int WINDING = 2;

// The bytes of a standard metafile, recorded or read.
struct GDI_METAFILE
{
    std::vector<uint8_t> bits;
};
// A picture to play fitted into a rectangle: a standard metafile with the
// extents it was given when it was converted.
struct GDI_ENHMETAFILE
{
    std::vector<uint8_t> bits;
    int mapMode = 0;
    int xExt = 0, yExt = 0;
};
typedef GDI_METAFILE* HMETAFILE;
typedef GDI_ENHMETAFILE* HENHMETAFILE;

struct METAFILEPICT
{
    LONG mm;
    LONG xExt;
    LONG yExt;
    HMETAFILE hMF;
};

// Collects the records of a metafile device context. Calls on such a context
// (SetMapMode, SetWindowExtEx, SetWindowOrgEx, SetViewportExtEx, SetStretchBltMode,
// StretchDIBits) append their record here; other writers (documents) may
// append records of their own through Append.
class GDI_METAFILE_RECORDER
{
public:
    // One record of `function` with `bytes` bytes of parameters (padded to a
    // whole number of words). False when the metafile would grow past 2^31
    // bytes.
    bool Append(uint16_t function, const void* parameters, size_t bytes);
    // Records of 16-bit words, in the order the format stores them.
    bool AppendWords(uint16_t function, std::initializer_list<int> words);
    // Counts an object the records create, for the header's object count.
    void NoteObject() { ++m_Objects; }
    // The whole metafile: header, records, end record.
    std::vector<uint8_t> Finish() const;

    // What the context was last set to, for the previous values it answers.
    int m_MapMode = MM_TEXT;
    POINT m_WindowOrigin = {0, 0};
    SIZE m_WindowExtent = {1, 1};
    SIZE m_ViewportExtent = {1, 1};
    int m_StretchMode = BLACKONWHITE;
    // The file written when the recording ends; empty for a metafile in memory.
    std::string m_FileName;

private:
    std::vector<uint8_t> m_Records;
    uint32_t m_LargestRecord = 3; // words; the end record
    uint16_t m_Objects = 0;
};

// A context that records instead of drawing: in memory for a null name, else
// written to the named file (a system path) when it is closed. Null on
// failure.
HDC CreateMetaFileA(const char* fileName);
// Ends the recording and frees the context; the metafile (written to its
// file when one was named), or null on failure (the context is freed anyway).
HMETAFILE CloseMetaFile(HDC context);
// The recorder of a metafile context; null for other contexts.
GDI_METAFILE_RECORDER* GetMetafileRecorder(HDC context);

// Mapping of a metafile context: recorded. Ordinary contexts draw one pixel
// per unit and accept only MM_TEXT and an origin and extent that change
// nothing (the window extent cannot be set there). SetMapMode returns the
// previous mode, 0 on failure.
int SetMapMode(HDC context, int mode);
BOOL SetWindowExtEx(HDC context, int x, int y, SIZE* previous);
BOOL SetWindowOrgEx(HDC context, int x, int y, POINT* previous);
// The viewport's extent: recorded on a metafile context, so that a program
// playing the metafile as it stands draws the window onto that many pixels;
// on ordinary contexts, as the window's, it changes nothing.
BOOL SetViewportExtEx(HDC context, int x, int y, SIZE* previous);

// Reads a standard metafile (no placeable header) from a file; null when it
// cannot be read or its header is not a metafile's.
HMETAFILE GetMetaFileA(const char* fileName);
// A metafile from bytes in memory (copied); null for bytes that do not start
// with a metafile header.
HMETAFILE SetMetaFileBitsEx(UINT size, const BYTE* data);
// Copies the metafile's bytes into `buffer` when it holds them all; returns
// the size (the size needed for a null buffer), 0 on failure.
UINT GetMetaFileBitsEx(HMETAFILE metafile, UINT size, void* buffer);
// A picture from metafile bytes and their extents. Played by PlayEnhMetaFile,
// the metafile's window (its SetWindowOrg and SetWindowExt records; before
// them, the picture's extents when positive, else the rectangle's size) is
// fitted onto the rectangle. `reference` may be null.
HENHMETAFILE SetWinMetaFileBits(UINT size, const BYTE* data, HDC reference, const METAFILEPICT* picture);
// Plays the picture into the rectangle (both corners included). FALSE for a
// record that is not served, or bad arguments; what was drawn before stays.
BOOL PlayEnhMetaFile(HDC context, HENHMETAFILE metafile, const RECT* rectangle);
// Plays the metafile one logical unit per pixel, scaled by its window
// extent only in the isotropic and anisotropic modes (as the records say).
BOOL PlayMetaFile(HDC context, HMETAFILE metafile);
BOOL DeleteMetaFile(HMETAFILE metafile);
BOOL DeleteEnhMetaFile(HENHMETAFILE metafile);

// Called by the drawing calls for a metafile context.
int RecordStretchBltMode(HDC context, int mode);
int RecordStretchDIBits(HDC context, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
                        int sourceHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
