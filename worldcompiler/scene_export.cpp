/*
 * Builds the scene text and the script template as strings in memory, and creates the output file
 * only once the text is complete. The scene text comes from the process-wide scene lists plus the
 * caller's materials, so the lists must still hold the compile's results when it is written. The
 * script takes just a scene name, the materials and a clock. Small append helpers each add one
 * piece to the string passed to them, and both writers end in the same file-writing step, whose
 * result they return.
 */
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
std::function<std::time_t()> s_ScriptClock;

void AppendFormat(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats twice: a first pass with no buffer yields the length, a second writes into the grown
// string, so no fixed buffer can cut a long line. With m_Near at 1.5 the *NEAR line is 14
// characters including CR-LF; the string grows by 15 and is trimmed back by one.
void AppendFormat(std::string& text, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // The measuring pass uses up the list it is given, so it gets a copy and the original stays
    // fit for the second pass.
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length > 0)
    {
        const size_t at = text.size();
        text.resize(at + size_t(length) + 1);
        std::vsnprintf(text.data() + at, size_t(length) + 1, format, arguments);
        // Drops the terminating null that vsnprintf needed room for; left in, it would end up
        // inside the file.
        text.resize(at + size_t(length));
    }
    va_end(arguments);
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
    AppendSceneLine(text, "*CAMERA {");
    AppendSceneLine(text, "  *NAME \"" + QuotableSceneText(camera.m_CameraName) + "\"");
    AppendFormat(text, "  *POS %.2f %.2f %.2f%s", camera.m_Position.x, camera.m_Position.y, camera.m_Position.z,
                 SCENE_LINE_END);
    // Only the upper three rows and columns go out, as *TM0 to *TM2; the position has its own line
    // above.
    for (int row = 0; row < 3; ++row)
        AppendFormat(text, "  *TM%i %.2f %.2f %.2f%s", row, rotation.m[row][0], rotation.m[row][1], rotation.m[row][2],
                     SCENE_LINE_END);
    AppendFormat(text, "  *NEAR %.2f%s", camera.m_Near, SCENE_LINE_END);
    AppendFormat(text, "  *FAR %.2f%s", camera.m_Far, SCENE_LINE_END);
    AppendFormat(text, "  *FOV %.2f%s", camera.m_FieldOfView, SCENE_LINE_END);
    if (camera.m_HasTarget)
    {
        AppendFormat(text, "  *TARGETPOS %.2f %.2f %.2f%s", camera.m_TargetPosition.x, camera.m_TargetPosition.y,
                     camera.m_TargetPosition.z, SCENE_LINE_END);
        AppendFormat(text, "  *TARGETDIST %.2f%s", camera.m_TargetDistance, SCENE_LINE_END);
    }
    AppendSceneLine(text, "}");
    AppendSceneLine(text);
}

void AppendSpline(std::string& text, const SPLINE_SHAPE& spline)
{
    AppendSceneLine(text, "*SPLINE {");
    AppendSceneLine(text, "  *NAME \"" + QuotableSceneText(spline.m_Name) + "\"");
    // The count, in quotes, comes from the same vector as the loop below, so it matches the number
    // of *POINT lines; an empty spline gives "0" and no points.
    AppendFormat(text, "  *NUMPTS \"%i\"%s", int(spline.m_Points.size()), SCENE_LINE_END);
    for (const VECTOR3& point : spline.m_Points)
        AppendFormat(text, "  *POINT %.4f, %.4f, %.4f%s", point.x, point.y, point.z, SCENE_LINE_END);
    AppendSceneLine(text, "}");
}

// A null or empty name is written as NULL.obj. The rotation goes out as three angles taken from
// the node, not as matrix rows as for a camera.
void AppendObject(std::string& text, const SCENE_NODE& node, const std::string* name)
{
    float a = 0, b = 0, c = 0;
    node.m_Rotation.GetEulerAngles(a, b, c);
    AppendSceneLine(text, "*OBJECT {");
    AppendSceneLine(text, "  *NAME \"" + (name && !name->empty() ? QuotableSceneText(*name) : "NULL.obj") + "\"");
    AppendFormat(text, "  *POSITION %.2f %.2f %.2f%s", node.m_Position.x, node.m_Position.y, node.m_Position.z,
                 SCENE_LINE_END);
    AppendFormat(text, "  *ORIENTATION %.2f %.2f %.2f%s", a, b, c, SCENE_LINE_END);
    AppendSceneLine(text, "}");
}
} // namespace

bool WriteSceneText(const char* path, const std::vector<MATERIAL_DATA*>& materials)
{
    const SCENE_LISTS& lists = GetSceneLists();
    std::string text;
    AppendSceneLine(text);
    AppendSceneLine(text, "[CAMERAS]");
    AppendSceneLine(text);
    for (const auto& camera : lists.m_Cameras)
        if (camera)
            AppendCamera(text, *camera);

    AppendSceneLine(text, "[SPLINES]");
    AppendSceneLine(text);
    for (const auto& spline : lists.m_Shapes)
        if (spline)
            AppendSpline(text, *spline);

    // No stage of the compile makes areas: the section stays empty.
    AppendSceneLine(text);
    AppendSceneLine(text, "[AREAS]");
    AppendSceneLine(text);

    // This section, heading included, is left out when there are no starts, unlike cameras,
    // splines, areas and objects, whose headings are written even when empty.
    if (!lists.m_Starts.empty())
    {
        AppendSceneLine(text, "[STARTS]");
        AppendSceneLine(text);
        AppendSceneLine(text, "*STARTS {");
        for (const VECTOR3& start : lists.m_Starts)
            AppendFormat(text, "  *POS %.4f, %.4f, %.4f%s", start.x, start.y, start.z, SCENE_LINE_END);
        AppendSceneLine(text, "}");
        AppendSceneLine(text);
    }

    WriteSoundsSection(text, materials);

    AppendSceneLine(text);
    AppendSceneLine(text, "[OBJECTS]");
    AppendSceneLine(text);
    // Nodes and names are paired by index, so a null node is skipped without shifting the names
    // after it. With three nodes and two names, the third node gets a null name and is written as
    // NULL.obj.
    for (size_t i = 0; i < lists.m_ImportedNodes.size(); ++i)
        if (lists.m_ImportedNodes[i])
            AppendObject(text, *lists.m_ImportedNodes[i],
                         i < lists.m_ObjectNames.size() ? &lists.m_ObjectNames[i] : nullptr);
    AppendSceneLine(text);
    return WriteWholeText(path, text);
}

bool WriteSceneScript(const char* path, const char* sceneName, const std::vector<MATERIAL_DATA*>& materials)
{
    const std::time_t now = s_ScriptClock ? s_ScriptClock() : std::time(nullptr);
    std::tm local = {};
    char date[32] = "", time[32] = "";
    // If the conversion fails, both strings stay empty and the script is still written, with
    // blanks in its created-on line.
    if (localtime_r(&now, &local))
    {
        std::strftime(date, sizeof date, "%m/%d/%y", &local);
        std::strftime(time, sizeof time, "%H:%M:%S", &local);
    }
    // The name stands inside a script string as well as in comments.
    const std::string scene = QuotableSceneText(sceneName ? sceneName : "", true);
    const std::string rule = "#########################################################";

    std::string text;
    AppendSceneLine(text, rule);
    AppendSceneLine(text, "# " + scene + " scene python-script.");
    AppendSceneLine(text, std::string("# created on ") + date + " at " + time + ".");
    AppendSceneLine(text, rule);
    AppendSceneLine(text);
    AppendSceneLine(text);
    AppendSceneLine(text, rule);
    AppendSceneLine(text, "# SceneInit()");
    AppendSceneLine(text, "# Initialises data associated with the scene");
    AppendSceneLine(text, rule);
    AppendSceneLine(text);
    AppendSceneLine(text, "def SceneInit():");
    AppendSceneLine(text, "\t");
    AppendSceneLine(text, "\tprint \"PythonScript : SceneInit() for scene '" + scene + "'\"");
    AppendSceneLine(text, "\treturn");
    AppendSceneLine(text);
    AppendSceneLine(text);
    AppendSceneLine(text, rule);
    AppendSceneLine(text, "# SceneRun()");
    AppendSceneLine(text, "# Runs the scene for given time in seconds");
    AppendSceneLine(text, rule);
    AppendSceneLine(text);
    AppendSceneLine(text, "def SceneRun():");
    AppendSceneLine(text, "\t");
    AppendSceneLine(text, "\treturn");
    AppendSceneLine(text);
    AppendSceneLine(text);
    AppendSceneLine(text, rule);
    AppendSceneLine(text, "# SceneContactSounds()");
    AppendSceneLine(text, "# Adds the scene's contact sounds to the WORLD");
    AppendSceneLine(text, rule);
    AppendSceneLine(text);
    AppendSceneLine(text, "def SceneContactSounds(world):");
    AppendSceneLine(text, "\t");
    AppendSceneLine(text, "\tprint \"PythonScript : SceneContactSounds() for scene '" + scene + "'\"");
    AppendSceneLine(text, "\t");
    // Each name gives a comment, a placeholder call and an empty line; with no names the function
    // still has its print and return.
    for (const std::string& bitmap : GetTexturedMaterialNames(materials))
    {
        // A comment line: the name as stored, less what could end the line.
        AppendSceneLine(text, "\t# texture : " + QuotableSceneText(bitmap));
        AppendSceneLine(text, "\tworld.SetMaterialContactSounds(m, \"(scrape_sound)\", \"(contact_sound1)\", "
                         "\"(contact_sound2)\", 0)");
        AppendSceneLine(text);
    }
    AppendSceneLine(text, "\t");
    AppendSceneLine(text, "\treturn");
    AppendSceneLine(text);
    AppendSceneLine(text);
    return WriteWholeText(path, text);
}

void SetSceneScriptClock(std::function<std::time_t()> clock)
{
    // An empty function stored here makes WriteSceneScript fall back to std::time.
    s_ScriptClock = std::move(clock);
}
