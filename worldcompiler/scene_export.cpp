#include "worldcompiler/scene_export.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/binary_file.h"
#include "worldcompiler/scene_lists.h"
#include "worldcompiler/scene_sounds.h"
#include "worldcompiler/tile_records.h"

namespace
{
// The files were first made on a system whose text files end lines in
// CR-LF; readers of them expect it.
constexpr const char* LINE_END = "\r\n";

std::function<std::time_t()> s_ScriptClock;

void AppendFormat(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormat(std::string& text, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length > 0)
    {
        const size_t at = text.size();
        text.resize(at + size_t(length) + 1);
        std::vsnprintf(text.data() + at, size_t(length) + 1, format, arguments);
        text.resize(at + size_t(length));
    }
    va_end(arguments);
}

// One line: the text and the line end.
void AppendLine(std::string& text, const std::string& line = "")
{
    text += line;
    text += LINE_END;
}

bool WriteWholeText(const char* path, const std::string& text)
{
    if (!path || !*path)
        return false;
    BINARY_FILE file;
    if (!file.Create(path))
        return false;
    const bool written = file.Write(text.data(), int64_t(text.size())) == int64_t(text.size());
    file.Close();
    return written;
}

void AppendCamera(std::string& text, const SCENE_CAMERA& camera)
{
    const MATRIX& rotation = camera.m_Rotation;
    AppendLine(text, "*CAMERA {");
    AppendLine(text, "  *NAME \"" + QuotableSceneText(camera.m_CameraName) + "\"");
    AppendFormat(text, "  *POS %.2f %.2f %.2f%s", camera.m_Position.x, camera.m_Position.y, camera.m_Position.z,
                 LINE_END);
    for (int row = 0; row < 3; ++row)
        AppendFormat(text, "  *TM%i %.2f %.2f %.2f%s", row, rotation.m[row][0], rotation.m[row][1], rotation.m[row][2],
                     LINE_END);
    AppendFormat(text, "  *NEAR %.2f%s", camera.m_Near, LINE_END);
    AppendFormat(text, "  *FAR %.2f%s", camera.m_Far, LINE_END);
    AppendFormat(text, "  *FOV %.2f%s", camera.m_FieldOfView, LINE_END);
    if (camera.m_HasTarget)
    {
        AppendFormat(text, "  *TARGETPOS %.2f %.2f %.2f%s", camera.m_TargetPosition.x, camera.m_TargetPosition.y,
                     camera.m_TargetPosition.z, LINE_END);
        AppendFormat(text, "  *TARGETDIST %.2f%s", camera.m_TargetDistance, LINE_END);
    }
    AppendLine(text, "}");
    AppendLine(text);
}

void AppendSpline(std::string& text, const SPLINE_SHAPE& spline)
{
    AppendLine(text, "*SPLINE {");
    AppendLine(text, "  *NAME \"" + QuotableSceneText(spline.m_Name) + "\"");
    AppendFormat(text, "  *NUMPTS \"%i\"%s", int(spline.m_Points.size()), LINE_END);
    for (const VECTOR3& point : spline.m_Points)
        AppendFormat(text, "  *POINT %.4f, %.4f, %.4f%s", point.x, point.y, point.z, LINE_END);
    AppendLine(text, "}");
}

void AppendObject(std::string& text, const SCENE_NODE& node, const std::string* name)
{
    float a = 0, b = 0, c = 0;
    node.m_Rotation.GetEulerAngles(a, b, c);
    AppendLine(text, "*OBJECT {");
    AppendLine(text, "  *NAME \"" + (name && !name->empty() ? QuotableSceneText(*name) : "NULL.obj") + "\"");
    AppendFormat(text, "  *POSITION %.2f %.2f %.2f%s", node.m_Position.x, node.m_Position.y, node.m_Position.z,
                 LINE_END);
    AppendFormat(text, "  *ORIENTATION %.2f %.2f %.2f%s", a, b, c, LINE_END);
    AppendLine(text, "}");
}
} // namespace

bool WriteSceneText(const char* path, const std::vector<MATERIAL_DATA*>& materials)
{
    const SCENE_LISTS& lists = GetSceneLists();
    std::string text;
    AppendLine(text);
    AppendLine(text, "[CAMERAS]");
    AppendLine(text);
    for (const auto& camera : lists.m_Cameras)
        if (camera)
            AppendCamera(text, *camera);

    AppendLine(text, "[SPLINES]");
    AppendLine(text);
    for (const auto& spline : lists.m_Shapes)
        if (spline)
            AppendSpline(text, *spline);

    // No stage of the compile makes areas: the section stays empty.
    AppendLine(text);
    AppendLine(text, "[AREAS]");
    AppendLine(text);

    if (!lists.m_Starts.empty())
    {
        AppendLine(text, "[STARTS]");
        AppendLine(text);
        AppendLine(text, "*STARTS {");
        for (const VECTOR3& start : lists.m_Starts)
            AppendFormat(text, "  *POS %.4f, %.4f, %.4f%s", start.x, start.y, start.z, LINE_END);
        AppendLine(text, "}");
        AppendLine(text);
    }

    WriteSoundsSection(text, materials);

    AppendLine(text);
    AppendLine(text, "[OBJECTS]");
    AppendLine(text);
    for (size_t i = 0; i < lists.m_ImportedNodes.size(); ++i)
        if (lists.m_ImportedNodes[i])
            AppendObject(text, *lists.m_ImportedNodes[i],
                         i < lists.m_ObjectNames.size() ? &lists.m_ObjectNames[i] : nullptr);
    AppendLine(text);
    return WriteWholeText(path, text);
}

bool WriteSceneScript(const char* path, const char* sceneName, const std::vector<MATERIAL_DATA*>& materials)
{
    const std::time_t now = s_ScriptClock ? s_ScriptClock() : std::time(nullptr);
    std::tm local = {};
    char date[32] = "", time[32] = "";
    if (localtime_r(&now, &local))
    {
        std::strftime(date, sizeof date, "%m/%d/%y", &local);
        std::strftime(time, sizeof time, "%H:%M:%S", &local);
    }
    // The name stands inside a script string as well as in comments.
    const std::string scene = QuotableSceneText(sceneName ? sceneName : "", true);
    const std::string rule = "#########################################################";

    std::string text;
    AppendLine(text, rule);
    AppendLine(text, "# " + scene + " scene python-script.");
    AppendLine(text, std::string("# created on ") + date + " at " + time + ".");
    AppendLine(text, rule);
    AppendLine(text);
    AppendLine(text);
    AppendLine(text, rule);
    AppendLine(text, "# SceneInit()");
    AppendLine(text, "# Initialises data associated with the scene");
    AppendLine(text, rule);
    AppendLine(text);
    AppendLine(text, "def SceneInit():");
    AppendLine(text, "\t");
    AppendLine(text, "\tprint \"PythonScript : SceneInit() for scene '" + scene + "'\"");
    AppendLine(text, "\treturn");
    AppendLine(text);
    AppendLine(text);
    AppendLine(text, rule);
    AppendLine(text, "# SceneRun()");
    AppendLine(text, "# Runs the scene for given time in seconds");
    AppendLine(text, rule);
    AppendLine(text);
    AppendLine(text, "def SceneRun():");
    AppendLine(text, "\t");
    AppendLine(text, "\treturn");
    AppendLine(text);
    AppendLine(text);
    AppendLine(text, rule);
    AppendLine(text, "# SceneContactSounds()");
    AppendLine(text, "# Adds the scene's contact sounds to the WORLD");
    AppendLine(text, rule);
    AppendLine(text);
    AppendLine(text, "def SceneContactSounds(world):");
    AppendLine(text, "\t");
    AppendLine(text, "\tprint \"PythonScript : SceneContactSounds() for scene '" + scene + "'\"");
    AppendLine(text, "\t");
    for (const std::string& bitmap : GetTexturedMaterialNames(materials))
    {
        // A comment line: the name as stored, less what could end the line.
        AppendLine(text, "\t# texture : " + QuotableSceneText(bitmap));
        AppendLine(text, "\tworld.SetMaterialContactSounds(m, \"(scrape_sound)\", \"(contact_sound1)\", "
                         "\"(contact_sound2)\", 0)");
        AppendLine(text);
    }
    AppendLine(text, "\t");
    AppendLine(text, "\treturn");
    AppendLine(text);
    AppendLine(text);
    return WriteWholeText(path, text);
}

void SetSceneScriptClock(std::function<std::time_t()> clock)
{
    s_ScriptClock = std::move(clock);
}
