// GAME_PLAYING_INTERFACE: saving the camera's pictures and notes as a
// storyboard, either a Rich Text document (one metafile picture and its note
// per board) or a Storivo storyboard (".sv").
#include "ui/game_playing_interface.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/app_frame.h"
#include "core/disk_source.h"
#include "core/object_writer.h"
#include "core/random.h"
#include "core/string_utils.h"
#include "game/game.h"
#include "hypertext/rtf_text.h"
#include "image/surface.h"
#include "platform/dialogs/file_dialog.h"
#include "platform/files/files.h"
#include "platform/gdi/metafile.h"
#include "platform/graphics/d3dx_texture.h"
#include "platform/window/clipboard.h"
#include "platform/window/message_box.h"
#include "render/texture.h"
#include "ui/element_image.h"
#include "ui/interface_2d.h"

namespace
{
// The save dialog's file-name buffer; a longer game name is cut to fit.
constexpr size_t STORYBOARD_FILE_SIZE = 772;
constexpr char STORYBOARD_FILTER[] = "Rich Text Format (RTF)\0*.rtf\0Storivo Storyboard (SV)\0*.sv\0";
constexpr DWORD FILTER_RTF = 1;
constexpr DWORD FILTER_SV = 2;
constexpr const char* OVERWRITE_QUESTION = "%s already exists. Do you want to overwrite it?";
constexpr const char* EXPORT_FAILED_MESSAGE = "Couldn't save the pictures and notes as \"%s\".";
constexpr const char* SAVED_WITHOUT_DIALOG_MESSAGE =
    "No save dialog is available, so your pictures and notes were saved as:\n%s";
// When the game has no usable name.
constexpr const char* UNTITLED_NAME = "Untitled";
// Room left in a file name for " (n).rtf" under the usual 255-byte limit.
constexpr size_t FALLBACK_NAME_LIMIT = 200;
constexpr int FALLBACK_ATTEMPTS = 10000;

// The RTF document around the boards.
constexpr const char* RTF_HEADER = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang4108{\\fonttbl{\\f0\\fswiss\\fcharset0 "
                                   "Arial;}}\\viewkind4\\uc1\\pard\\f0\\fs20 ";
constexpr const char* RTF_PICTURE_OPEN = "{\\pict\\wmetafile8\\picwgoal9615\\pichgoal7215 ";
constexpr const char* RTF_PICTURE_CLOSE = "}\\par\\par ";
constexpr const char* RTF_NOTE_CLOSE = "\\par\\par\\par ";
constexpr const char* RTF_END = "}";
// The picture's window in the metafile.
constexpr int METAFILE_WIDTH = 640;
constexpr int METAFILE_HEIGHT = 480;

// The SV file's header and identifiers. Each entry takes two identifiers in
// turn, its own and its transition's, so that none repeats in a file.
constexpr const char* SV_TAG = "Storivo";
constexpr int32_t SV_VERSION = 5;
constexpr uint32_t SV_FIRST_ID = 98041634;
constexpr int SV_CHANNELS = 4;

// The position just after the last folder separator of a path.
size_t BaseNameStart(const std::string& path)
{
    const size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? 0 : separator + 1;
}

// The extension of the path's file name (without the "."), or "" without one.
std::string ExtensionOf(const std::string& path)
{
    const size_t start = BaseNameStart(path);
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot <= start)
        return {};
    return path.substr(dot + 1);
}

bool IsSvPath(const std::string& path)
{
    return strcasecmp(ExtensionOf(path).c_str(), "sv") == 0;
}

// A name without "rtf" or "sv" gets the chosen filter's extension in place
// of its own.
std::string FixExtension(const std::string& path, DWORD filter)
{
    const std::string extension = ExtensionOf(path);
    if (strcasecmp(extension.c_str(), "rtf") == 0 || strcasecmp(extension.c_str(), "sv") == 0)
        return path;
    const std::string stem = extension.empty() && (path.empty() || path.back() != '.')
                                 ? path
                                 : path.substr(0, path.size() - extension.size() - 1);
    return stem + (filter == FILTER_SV ? ".sv" : ".rtf");
}

// The note as RTF text: "\", "{" and "}" escaped, each line break made a
// paragraph break.
std::string EscapeNote(const std::string& note)
{
    std::string out;
    out.reserve(note.size() + 16);
    for (char c : note)
    {
        if (c == '\\' || c == '{' || c == '}')
            out += '\\';
        else if (c == '\n')
            out += "\\par ";
        out += c;
    }
    return out;
}

// The picture as a Windows metafile holding it stretched over 640 x 480;
// empty when it cannot be made.
std::vector<uint8_t> RecordPictureMetafile(TEXTURE* texture)
{
    std::unique_ptr<SURFACE> surface = CreateElementImage(texture);
    if (!surface)
        return {};
    HGLOBAL dib = surface->CreateDib(false);
    surface.reset();
    if (!dib)
        return {};
    std::vector<uint8_t> bits;
    const auto* info = static_cast<const BITMAPINFO*>(GlobalLock(dib));
    HDC context = info ? CreateMetaFileA(nullptr) : nullptr;
    if (context)
    {
        // The window is what a document fits onto the picture's rectangle;
        // the viewport of the same size tells a program that plays the
        // records as they stand how many pixels the window covers.
        SetMapMode(context, MM_ANISOTROPIC);
        SetWindowOrgEx(context, 0, 0, nullptr);
        SetWindowExtEx(context, METAFILE_WIDTH, METAFILE_HEIGHT, nullptr);
        SetViewportExtEx(context, METAFILE_WIDTH, METAFILE_HEIGHT, nullptr);
        SetStretchBltMode(context, COLORONCOLOR);
        SetStretchBltMode(context, HALFTONE);
        const BITMAPINFOHEADER& header = info->bmiHeader;
        const int rows = StretchDIBits(context, 0, 0, METAFILE_WIDTH, METAFILE_HEIGHT, 0, 0, header.biWidth,
                                       header.biHeight < 0 ? -header.biHeight : header.biHeight,
                                       reinterpret_cast<const uint8_t*>(info) + header.biSize, info, DIB_RGB_COLORS,
                                       SRCCOPY);
        HMETAFILE metafile = CloseMetaFile(context);
        if (metafile && rows != GDI_ERROR && rows > 0)
        {
            const UINT size = GetMetaFileBitsEx(metafile, 0, nullptr);
            bits.resize(size);
            if (size == 0 || GetMetaFileBitsEx(metafile, size, bits.data()) != size)
                bits.clear();
        }
        if (metafile)
            DeleteMetaFile(metafile);
    }
    if (info)
        GlobalUnlock(dib);
    GlobalFree(dib);
    return bits;
}

bool WriteAll(std::FILE* stream, const char* text, size_t length)
{
    return length == 0 || std::fwrite(text, 1, length, stream) == length;
}

bool WriteAll(std::FILE* stream, const std::string& text)
{
    return WriteAll(stream, text.data(), text.size());
}

// The document written piece by piece (the pictures' digits are large);
// false when a write failed. The stream is the caller's.
bool WriteRtf(std::FILE* stream, const std::vector<TEXTURE*>& pictures,
              const std::vector<std::optional<std::string>>& notes)
{
    bool ok = WriteAll(stream, RTF_HEADER, std::strlen(RTF_HEADER));
    for (size_t i = 0; ok && i < pictures.size(); ++i)
    {
        const std::vector<uint8_t> metafile = RecordPictureMetafile(pictures[i]);
        // A picture that cannot be converted still gets its note.
        if (std::unique_ptr<char[]> digits = HexEncode(metafile.data(), metafile.size()))
        {
            ok = WriteAll(stream, RTF_PICTURE_OPEN, std::strlen(RTF_PICTURE_OPEN)) &&
                 WriteAll(stream, digits.get(), metafile.size() * 2) &&
                 WriteAll(stream, RTF_PICTURE_CLOSE, std::strlen(RTF_PICTURE_CLOSE));
        }
        if (ok && i < notes.size() && notes[i])
            ok = WriteAll(stream, EscapeNote(*notes[i]));
        ok = ok && WriteAll(stream, RTF_NOTE_CLOSE, std::strlen(RTF_NOTE_CLOSE));
    }
    return ok && WriteAll(stream, RTF_END, std::strlen(RTF_END));
}

// Writes the RTF document and closes the stream; false when anything failed.
bool WriteRtfAndClose(std::FILE* stream, const std::vector<TEXTURE*>& pictures,
                      const std::vector<std::optional<std::string>>& notes)
{
    if (!stream)
        return false;
    const bool written = WriteRtf(stream, pictures, notes);
    const bool closed = std::fclose(stream) == 0;
    return written && closed;
}

// Picture i's name inside the SV file, from the export's random draw.
std::string PictureName(int draw, size_t index)
{
    char text[64];
    std::snprintf(text, sizeof text, "Z:\\vlsnap_%x_%d.jpg", static_cast<unsigned>(draw), static_cast<int>(index));
    return text;
}

std::string FormatIdentifier(uint32_t id)
{
    char text[24];
    std::snprintf(text, sizeof text, "%016x", id);
    return text;
}

// A picture's "ExpandedSize" and "Data" attributes as the file's writer
// writes them; empty on failure.
std::string CompressedDataText(const void* data, size_t size)
{
    OBJECT_WRITER text;
    text.SetTextBuffer(true);
    text.SetIndented(false);
    if (!text.WriteCompressedText("Data", data, size))
        return {};
    return text.GetTextBuffer();
}

// The compression on a worker of its own, or (when no thread can be had)
// when the text is asked for.
std::future<std::string> StartCompressedData(const void* data, size_t size)
{
    try
    {
        return std::async(std::launch::async, CompressedDataText, data, size);
    }
    catch (const std::system_error&)
    {
        return std::async(std::launch::deferred, CompressedDataText, data, size);
    }
}

// One picture on its way into the file: its JPEG (null when it could not be
// made), kept until the text made from it has been written.
struct PICTURE_DATA
{
    size_t m_Index = 0;
    ID3DXBuffer* m_Jpeg = nullptr;
    std::future<std::string> m_Text;
};

// The SV tree's writing: attributes that hold one object, and whether every
// call so far succeeded.
class SV_OBJECT_TREE
{
public:
    explicit SV_OBJECT_TREE(OBJECT_WRITER& writer) : m_Writer(writer) {}

    void Open(const char* attribute, const char* object)
    {
        Check(m_Writer.BeginAttribute(attribute));
        Check(m_Writer.BeginObject(object));
    }
    void Close()
    {
        Check(m_Writer.EndObject());
        Check(m_Writer.EndAttribute());
    }
    // An attribute holding one empty object.
    void Empty(const char* attribute, const char* object)
    {
        Open(attribute, object);
        Close();
    }
    void Check(bool done) { m_Ok = m_Ok && done; }
    bool IsOk() const { return m_Ok && !m_Writer.HasFailed(); }

private:
    OBJECT_WRITER& m_Writer;
    bool m_Ok = true;
};

// Writes the SV storyboard; false when the file cannot be opened, a write
// fails or a picture cannot be saved as JPEG (its "CUSTOM" object then stays
// empty, and the rest is still written).
bool WriteSv(const std::string& path, const std::vector<TEXTURE*>& pictures,
             const std::vector<std::optional<std::string>>& notes)
{
    // Names inside the file only; nothing is written there.
    const int draw = Rand();
    std::vector<std::string> names;
    for (size_t i = 0; i < pictures.size(); ++i)
        names.push_back(PictureName(draw, i));

    // The disk writer keeps names inside its folder: it is bound to the
    // chosen file's folder and opens that file by its name.
    const size_t start = BaseNameStart(path);
    const std::string folder = start == 0 ? GetCurrentFolder() : path.substr(0, start > 1 ? start - 1 : 1);
    const std::string file = path.substr(start);
    FILEWRITER_DISK disk;
    if (file.empty() || !disk.SetSource(folder.c_str()))
        return false;
    OBJECT_WRITER writer;
    if (!writer.Open(file.c_str(), &disk, SV_TAG, SV_VERSION, 0, 0, false))
        return false;

    SV_OBJECT_TREE tree(writer);
    bool pictureLost = false;
    tree.Check(writer.BeginObject("STORYBOARD"));
    tree.Open("Modules", "MODULE_DESCRIPTOR");
    tree.Check(writer.WriteAttribute("Name", "default"));
    tree.Close();
    tree.Check(writer.WriteInt("MainModule", 0));
    tree.Empty("Characters", "PALETTE");

    tree.Open("Backgrounds", "PALETTE");
    tree.Check(writer.BeginAttribute("Custom"));
    // Each JPEG is made here (the device's thread) and compressed on a worker
    // while the next ones are made (compressing one takes longer than making
    // it), a worker a core; the objects are written in order.
    const size_t workers = std::max(1u, std::thread::hardware_concurrency());
    std::deque<PICTURE_DATA> pending;
    auto writeOldest = [&]
    {
        PICTURE_DATA& data = pending.front();
        tree.Check(writer.BeginObject("CUSTOM"));
        if (data.m_Jpeg)
        {
            const std::string text = data.m_Text.get();
            data.m_Jpeg->Release();
            tree.Check(writer.WriteAttribute("Name", names[data.m_Index]));
            tree.Check(!text.empty() && writer.WriteText(text.data(), text.size()));
        }
        else
            pictureLost = true;
        tree.Check(writer.EndObject());
        pending.pop_front();
    };
    for (size_t i = 0; i < pictures.size(); ++i)
    {
        PICTURE_DATA& data = pending.emplace_back();
        data.m_Index = i;
        IDirect3DBaseTexture9* texture = pictures[i] ? pictures[i]->GetBaseTexture() : nullptr;
        if (texture && SUCCEEDED(D3DXSaveTextureToFileInMemory(&data.m_Jpeg, D3DXIFF_JPG, texture, nullptr)) &&
            data.m_Jpeg)
            data.m_Text = StartCompressedData(data.m_Jpeg->GetBufferPointer(), data.m_Jpeg->GetBufferSize());
        else if (data.m_Jpeg)
        {
            data.m_Jpeg->Release();
            data.m_Jpeg = nullptr;
        }
        if (pending.size() > workers)
            writeOldest();
    }
    while (!pending.empty())
        writeOldest();
    tree.Check(writer.EndAttribute());
    tree.Close();

    tree.Empty("Props", "PALETTE");

    tree.Open("Sequence", "SEQUENCE");
    tree.Check(writer.BeginAttribute("SequenceEntries"));
    for (size_t i = 0; i < pictures.size(); ++i)
    {
        const uint32_t id = SV_FIRST_ID + 2 * static_cast<uint32_t>(i);
        tree.Check(writer.BeginObject("SEQUENCE_ENTRY"));
        tree.Open("Board", "BOARD");
        if (i < notes.size() && notes[i])
            tree.Check(writer.WriteAttribute("Caption", *notes[i]));
        tree.Open("Background", "BACKGROUND");
        tree.Check(writer.WriteInt("Module", -1));
        tree.Check(writer.WriteAttribute("Entry", names[i]));
        tree.Close();
        tree.Close();
        tree.Open("Transition", "TRANSITION");
        tree.Check(writer.WriteAttribute("UniqueID", FormatIdentifier(id + 1)));
        tree.Close();
        tree.Check(writer.WriteAttribute("UniqueID", FormatIdentifier(id)));
        tree.Check(writer.EndObject());
    }
    tree.Check(writer.EndAttribute());
    tree.Check(writer.BeginAttribute("Channels"));
    for (int channel = 0; channel < SV_CHANNELS; ++channel)
    {
        tree.Check(writer.BeginObject("CHANNEL"));
        tree.Check(writer.WriteAttribute("MediaEntries", ""));
        tree.Check(writer.EndObject());
    }
    tree.Check(writer.EndAttribute());
    tree.Close();
    tree.Check(writer.EndObject());

    FILEWRITER* output = writer.GetFile();
    const bool flushed = output && output->Flush();
    return tree.IsOk() && flushed && !pictureLost;
}

// The game's name as a file name: its last component without extension,
// never "." or ".."; "Untitled" when nothing is left.
std::string SafeGameFileName(const char* name)
{
    std::string base = name ? name : "";
    base = base.substr(BaseNameStart(base));
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        base.resize(dot);
    if (base.size() > FALLBACK_NAME_LIMIT)
        base.resize(FALLBACK_NAME_LIMIT);
    if (base.empty() || base == "." || base == "..")
        base = UNTITLED_NAME;
    return base;
}
} // namespace

int GAME_PLAYING_INTERFACE::ShowExportDialog()
{
    APP* application = GetOwner() ? GetOwner()->GetApplication() : nullptr;
    GAME* game = application && application->GetCurrentGame() ? application->GetCurrentGame() : GetGame();
    for (;;)
    {
        // The game's name, which the game itself sets, may name folders
        // ("../..", a whole path): the dialog proposes only its base name,
        // in the player's own folder, where the save without a dialog goes.
        const std::string name = SafeGameFileName(game ? game->GetName() : nullptr);
        char path[STORYBOARD_FILE_SIZE] = {};
        SafeStrCopy(path, name.c_str(), sizeof path);
        const std::string folder = GetPlayerSaveFolder();
        OPENFILENAMEA request;
        request.hwndOwner = g_AppFrame ? g_AppFrame->GetWindow() : nullptr;
        request.lpstrFilter = STORYBOARD_FILTER;
        request.lpstrFile = path;
        request.nMaxFile = sizeof path;
        request.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
        request.Flags = OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
        request.nFilterIndex = FILTER_RTF;
        ShowCursor(true);
        const BOOL chosen = GetSaveFileNameA(&request);
        ShowCursor(false);
        if (!chosen)
        {
            // No dialog at all is not the user's Cancel: the pictures would
            // be lost, so they go where the player keeps such files.
            if (CommDlgExtendedError() != 0)
                return SaveStoryboardWithoutDialog(game && game->GetName() ? game->GetName() : nullptr);
            return STORYBOARD_CANCELLED;
        }
        const std::string target = FixExtension(path, request.nFilterIndex);
        if (PathExists(target.c_str()))
        {
            const std::string fileName = target.substr(BaseNameStart(target));
            if (APP_FRAME::ShowMessage(OVERWRITE_QUESTION, MB_YESNO | MB_ICONQUESTION, fileName.c_str()) != IDYES)
                continue;
        }
        return ExportStoryboard(target.c_str()) ? STORYBOARD_SAVED : STORYBOARD_FAILED;
    }
}

int GAME_PLAYING_INTERFACE::ExportStoryboard(const char* path)
{
    if (!path || !*path || m_Pictures.empty())
        return 0;
    const bool written = IsSvPath(path) ? WriteSv(path, m_Pictures, m_Notes)
                                        : WriteRtfAndClose(OpenFileStream(path, "w"), m_Pictures, m_Notes);
    if (!written)
    {
        APP_FRAME::ReportError(EXPORT_FAILED_MESSAGE, path);
        return 0;
    }
    return 1;
}

int GAME_PLAYING_INTERFACE::SaveStoryboardWithoutDialog(const char* gameName)
{
    if (m_Pictures.empty())
        return STORYBOARD_CANCELLED;
    const std::string folder = GetPlayerSaveFolder();
    const std::string base = SafeGameFileName(gameName);
    std::string path;
    int handle = -1;
    // A new file, never one that is there already.
    for (int attempt = 1; !folder.empty() && attempt <= FALLBACK_ATTEMPTS; ++attempt)
    {
        path = folder + base + (attempt > 1 ? " (" + std::to_string(attempt) + ")" : std::string()) + ".rtf";
        handle = OpenFileHandle(path.c_str(), OPEN_WRITE_ONLY | OPEN_CREATE | OPEN_EXCLUSIVE | OPEN_TEXT);
        if (handle >= 0 || !PathExists(path.c_str()))
            break;
    }
    const std::string shown = path.empty() ? base + ".rtf" : ToHostPath(path.c_str());
    std::FILE* stream = handle >= 0 ? OpenStreamOnHandle(handle, "w") : nullptr;
    if (handle >= 0 && !stream)
        CloseFileHandle(handle);
    if (!WriteRtfAndClose(stream, m_Pictures, m_Notes))
    {
        APP_FRAME::ReportError(EXPORT_FAILED_MESSAGE, shown.c_str());
        return STORYBOARD_FAILED;
    }
    APP_FRAME::ShowMessage(SAVED_WITHOUT_DIALOG_MESSAGE, MB_OK | MB_ICONINFORMATION, shown.c_str());
    return STORYBOARD_SAVED;
}

int GAME_PLAYING_INTERFACE::AddStoryboardPicture(TEXTURE* picture, const char* note)
{
    if (!picture)
        return 0;
    m_Pictures.push_back(picture);
    m_Notes.push_back(note ? std::optional<std::string>(note) : std::nullopt);
    return 1;
}
