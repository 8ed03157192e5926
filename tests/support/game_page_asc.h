/*
 * The page is first built as a tree of NODE values and then turned into text in one recursive
 * pass. GamePageScreenAsc fills the tree from literal ids and rectangles, and Write walks it,
 * asking Omitted which children to drop and Images which picture names to put in. Omissions are
 * applied while writing, so the tree itself is the same whatever m_Omit holds. A child's rectangle
 * is measured from its parent's corner: the needle's 0 0 96 96 covers the whole 96 by 96 compass.
 */
#pragma once
// Interface file text of a complete game page for tests: the game screen 75
// holding the HUD container 355 with every element the game page looks up
// (digits, bars, compass with its needle, map and map area, inventory strip,
// examine window, speech and camera panels, key indicators, media frame).
// Rectangles are in the HUD's 1024 x 768 units; the page's layout scales
// them to the window. Images are "NONE" unless a test names its own.
#include <map>
#include <vector>
#include <string>

// The defaults give an inactive screen 75 of the same size as the HUD, with nothing left out. Ids
// in m_Omit are compared with children only, so listing 75 itself has no effect.
struct GAME_PAGE_ASC_OPTIONS
{
    // Size of the game screen 75 itself.
    int m_Width = 1024;
    int m_Height = 768;
    // Written as the *ACTIVE value of screen 75 alone; the HUD inside it stays at 1.
    int m_Active = 0;
    // Element ids left out (to test what a missing one reports).
    std::vector<int> m_Omit;
    // Normal image names by element id.
    std::map<int, std::string> m_Images;
};

namespace game_page_asc
{
// One element before it becomes text. The field order matters, because Screen and Control fill it
// by position. m_Rect is left, top, right, bottom, and m_Children is read only when the kind is
// SCREEN.
struct NODE
{
    std::string m_Kind; // SCREEN, BUTTON, TEXTBOX, HYPERTEXTBOX, SCROLLBAR
    std::string m_Name;
    int m_Id;
    int m_Active;
    int m_Rect[4];
    std::vector<NODE> m_Children;
};

inline bool Omitted(const GAME_PAGE_ASC_OPTIONS& options, int id)
{
    for (int omitted : options.m_Omit)
        if (omitted == id)
            return true;
    return false;
}

// Gives the seven picture and sound lines of one element. Only the normal image can differ from
// "NONE", and only when m_Images has an entry for the id.
inline std::string Images(const GAME_PAGE_ASC_OPTIONS& options, int id, const std::string& indent)
{
    const auto image = options.m_Images.find(id);
    std::string text = indent + "*IMAGE_NORMAL \"" + (image == options.m_Images.end() ? "NONE" : image->second) + "\"\n";
    for (const char* key : {"*IMAGE_PRESSED", "*IMAGE_MOUSEOVER", "*SAMPLE_PRESS", "*SAMPLE_RELEASE", "*SAMPLE_MOUSEOVER",
                            "*SAMPLE_MOUSENOTOVER"})
        text += indent + key + " \"NONE\"\n";
    return text;
}

inline std::string Rect(const int* r)
{
    return std::to_string(r[0]) + " " + std::to_string(r[1]) + " " + std::to_string(r[2]) + " " + std::to_string(r[3]);
}

// Every kind shares the name, *ID and *ACTIVE lines, then the kind decides where the function
// returns: text boxes first, then scrollbars, then buttons, and screens last with their children.
// One tab is added per level of nesting.
inline std::string Write(const NODE& node, const GAME_PAGE_ASC_OPTIONS& options, const std::string& indent)
{
    const std::string in = indent + "\t";
    std::string text = indent + "*" + node.m_Kind + " \"" + node.m_Name + "\"\n" + in + "*ID " +
                       std::to_string(node.m_Id) + "\n" + in + "*ACTIVE " + std::to_string(node.m_Active) + "\n";
    // Text boxes have their own set of keys and no image lines, so an m_Images entry for one of
    // them is never looked up.
    if (node.m_Kind == "TEXTBOX" || node.m_Kind == "HYPERTEXTBOX")
        return text + in + "*CANHAVEFOCUS 1\n" + in + "*COLOURKEYED 0\n" + in + "*MANUALDRAW 0\n" + in +
               "*READONLY 1\n" + in + "*SINGLELINE 0\n" + in + "*JUSTIFYSTYLE 0\n" + in + "*DIMENSIONS " +
               Rect(node.m_Rect) + "\n";
    text += in + "*COLOURKEYED 0\n" + in + "*MANUALDRAW 0\n";
    if (node.m_Kind == "SCROLLBAR")
    {
        // The parts are placed from the bar's own height. The transcript bar runs from 8 to 200,
        // so height is 192: the decrement button takes 0 to 16, the scroll area 16 to 176 and the
        // increment button 176 to 192. A bar lower than 32 units would turn the scroll area upside
        // down.
        const int height = node.m_Rect[3] - node.m_Rect[1];
        const std::string h = std::to_string(height);
        // The inner parts are written as fixed text, so the counts 2, 1, 1 and 0 must be changed
        // by hand along with the blocks they announce. Passing -1 keeps the bar's own id, and the
        // parts' shared id 0, from picking up a picture from m_Images.
        return text + in + "*HORIZONTAL 0\n" + in + "*DIMENSIONS " + Rect(node.m_Rect) + "\n" + Images(options, -1, in) +
               in + "*NUM_CONTROLS 2\n" + in + "*BUTTON \"ID_SCROLLBAR_BUTTON_DECREMENT\"\n" + in + "\t*ID 0\n" + in +
               "\t*ACTIVE 1\n" + in + "\t*COLOURKEYED 0\n" + in + "\t*MANUALDRAW 0\n" + in +
               "\t*DIMENSIONS 0 0 16 16\n" + Images(options, -1, in + "\t") + in +
               "*BUTTON \"ID_SCROLLBAR_BUTTON_INCREMENT\"\n" + in + "\t*ID 0\n" + in + "\t*ACTIVE 1\n" + in +
               "\t*COLOURKEYED 0\n" + in + "\t*MANUALDRAW 0\n" + in + "\t*DIMENSIONS 0 " + std::to_string(height - 16) +
               " 16 " + h + "\n" + Images(options, -1, in + "\t") + in + "*NUM_SCREENS 1\n" + in +
               "*SCREEN \"ID_SCROLLBAR_SCREEN_SCROLLAREA\"\n" + in + "\t*ID 0\n" + in + "\t*ACTIVE 1\n" + in +
               "\t*COLOURKEYED 0\n" + in + "\t*MANUALDRAW 0\n" + in + "\t*DIMENSIONS 0 16 16 " +
               std::to_string(height - 16) + "\n" + Images(options, -1, in + "\t") + in + "\t*NUM_CONTROLS 1\n" + in +
               "\t*BUTTON \"ID_SCROLLBAR_BUTTON_THUMB\"\n" + in + "\t\t*ID 0\n" + in + "\t\t*ACTIVE 1\n" + in +
               "\t\t*COLOURKEYED 0\n" + in + "\t\t*MANUALDRAW 0\n" + in + "\t\t*DIMENSIONS 0 0 16 16\n" +
               Images(options, -1, in + "\t\t") + in + "\t*NUM_SCREENS 0\n";
    }
    text += in + "*DIMENSIONS " + Rect(node.m_Rect) + "\n" + Images(options, node.m_Id, in);
    if (node.m_Kind != "SCREEN")
        return text;
    // Controls and screens are gathered apart because each count stands before its blocks, while
    // the child list may mix the two. The inventory strip, for example, lists them interleaved and
    // comes out as 6 controls followed by 6 screens, each group in list order.
    std::string controls;
    std::string screens;
    int controlCount = 0;
    int screenCount = 0;
    for (const NODE& child : node.m_Children)
    {
        // Skipping before the count keeps *NUM_CONTROLS and *NUM_SCREENS true. Whatever lies
        // inside the dropped child goes with it: leaving out 77 also removes the map area 88.
        if (Omitted(options, child.m_Id))
            continue;
        if (child.m_Kind == "SCREEN")
        {
            screens += Write(child, options, in);
            ++screenCount;
        }
        else
        {
            controls += Write(child, options, in);
            ++controlCount;
        }
    }
    return text + in + "*NUM_CONTROLS " + std::to_string(controlCount) + "\n" + controls + in + "*NUM_SCREENS " +
           std::to_string(screenCount) + "\n" + screens;
}

inline NODE Screen(const char* name, int id, int active, int l, int t, int r, int b, std::vector<NODE> children = {})
{
    return NODE{"SCREEN", name, id, active, {l, t, r, b}, std::move(children)};
}
// Controls are always active and have no children; a scrollbar's parts come from Write instead.
inline NODE Control(const char* kind, const char* name, int id, int l, int t, int r, int b)
{
    return NODE{kind, name, id, 1, {l, t, r, b}, {}};
}
} // namespace game_page_asc

// The "*SCREEN" block of the game screen 75 with the whole game page; the
// extra screens (a game's widget screens) follow the HUD container.
inline std::string GamePageScreenAsc(const GAME_PAGE_ASC_OPTIONS& options = {},
                                     std::vector<game_page_asc::NODE> extraScreens = {})
{
    using namespace game_page_asc;
    std::vector<NODE> hud;
    for (int i = 0; i < 11; ++i)
    {
        // Ids 89 to 94 stand at the left in pairs, with 8 extra units after each pair: x is 16,
        // 36, 64, 84, 112 and 132. Ids 95 to 99 stand at the right, from 900 to 980 in steps of
        // 20.
        const int x = i < 6 ? 16 + i * 20 + (i / 2) * 8 : 900 + (i - 6) * 20;
        hud.push_back(Screen("ID_SCREEN_DIGIT", 89 + i, 1, x, 16, x + 16, 40));
    }
    for (int i = 0; i < 4; ++i)
        hud.push_back(Screen("ID_SCREEN_BAR", 100 + i, 1, 16 + i * 24, 520, 32 + i * 24, 648));
    hud.push_back(Screen("ID_SCREEN_COMPASS", 76, 1, 912, 48, 1008, 144,
                         {Screen("ID_SCREEN_COMPASS_NEEDLE", 356, 1, 0, 0, 96, 96)}));
    hud.push_back(Screen("ID_SCREEN_MAP", 77, 1, 800, 160, 1008, 368,
                         {Screen("ID_SCREEN_MAP_AREA", 88, 1, 8, 8, 200, 200)}));
    std::vector<NODE> inventory = {Control("BUTTON", "ID_BUTTON_INVENTORY_BACK", 85, 0, 16, 24, 64)};
    // Slots 105 to 109 are 56 wide with gaps of 4, from 28 to 324, which fits between the back
    // button ending at 24 and the forward button starting at 328.
    for (int i = 0; i < 5; ++i)
        inventory.push_back(Screen("ID_SCREEN_SLOT", 105 + i, 1, 28 + i * 60, 8, 84 + i * 60, 64));
    inventory.push_back(Control("BUTTON", "ID_BUTTON_INVENTORY_FORWARD", 86, 328, 16, 352, 64));
    inventory.push_back(Screen("ID_SCREEN_LOAD_BAR", 104, 1, 28, 68, 324, 76));
    inventory.push_back(Control("BUTTON", "ID_BUTTON_EXAMINE", 110, 360, 8, 388, 36));
    inventory.push_back(Control("BUTTON", "ID_BUTTON_THROW", 111, 392, 8, 420, 36));
    inventory.push_back(Control("BUTTON", "ID_BUTTON_USE", 169, 424, 8, 452, 36));
    inventory.push_back(Control("BUTTON", "ID_BUTTON_CAMERA", 342, 456, 8, 480, 36));
    hud.push_back(Screen("ID_SCREEN_INVENTORY", 84, 1, 272, 672, 752, 752, std::move(inventory)));
    // Panels given 0 here and below, such as examine, speech, camera and media, start inactive, so
    // their rectangles may overlap one another.
    hud.push_back(Screen("ID_SCREEN_EXAMINE", 87, 0, 256, 160, 768, 416));
    hud.push_back(Screen("ID_SCREEN_SPEECH", 191, 0, 192, 400, 832, 660,
                         {Control("HYPERTEXTBOX", "ID_HYPERTEXTBOX_TRANSCRIPT", 196, 8, 8, 400, 200),
                          Control("SCROLLBAR", "ID_SCROLLBAR_TRANSCRIPT", 216, 400, 8, 416, 200),
                          Control("HYPERTEXTBOX", "ID_HYPERTEXTBOX_CHOICES", 215, 424, 8, 600, 200),
                          Control("SCROLLBAR", "ID_SCROLLBAR_CHOICES", 217, 600, 8, 616, 200),
                          Control("BUTTON", "ID_BUTTON_INVENTORY_PANEL", 195, 8, 216, 100, 240),
                          Control("BUTTON", "ID_BUTTON_SPEECH_PANEL", 290, 108, 216, 200, 240),
                          Screen("ID_SCREEN_SPEAKER", 194, 1, 520, 204, 632, 252)}));
    std::vector<NODE> camera = {Screen("ID_SCREEN_CAMERA_PICTURE", 198, 1, 8, 8, 632, 360)};
    // The seven buttons share a name and differ by id. Each is 36 wide in steps of 40, so 199
    // spans 8 to 44 and 205 spans 248 to 284.
    for (int id = 199; id <= 205; ++id)
        camera.push_back(Control("BUTTON", "ID_BUTTON_CAMERA", id, 8 + (id - 199) * 40, 368, 44 + (id - 199) * 40, 392));
    hud.push_back(Screen("ID_SCREEN_CAMERA", 197, 0, 192, 160, 832, 560, std::move(camera)));
    hud.push_back(Screen("ID_SCREEN_CAMERA_NOTES", 206, 0, 192, 160, 832, 560,
                         {Control("TEXTBOX", "ID_TEXTBOX_NOTES", 209, 8, 200, 632, 392),
                          Screen("ID_SCREEN_NOTES_PICTURE", 207, 1, 8, 8, 632, 192)}));
    hud.push_back(Screen("ID_SCREEN_ARROWS", 291, 1, 16, 660, 112, 740,
                         {Screen("ID_SCREEN_LEFT", 292, 1, 0, 40, 32, 72), Screen("ID_SCREEN_UP", 293, 1, 32, 8, 64, 40),
                          Screen("ID_SCREEN_RIGHT", 294, 1, 64, 40, 96, 72),
                          Screen("ID_SCREEN_DOWN", 295, 1, 32, 40, 64, 72)}));
    hud.push_back(Screen("ID_SCREEN_SPACE", 296, 1, 120, 700, 232, 740));
    std::vector<NODE> second;
    std::vector<NODE> third;
    // The rows use ids 298 to 302 and 304 to 308; 303 is skipped because it is the second row's
    // own container.
    for (int i = 0; i < 5; ++i)
    {
        second.push_back(Screen("ID_SCREEN_KEY", 298 + i, 1, i * 20, 0, i * 20 + 16, 16));
        third.push_back(Screen("ID_SCREEN_KEY", 304 + i, 1, i * 20, 0, i * 20 + 16, 16));
    }
    hud.push_back(Screen("ID_SCREEN_KEYS_2", 297, 0, 240, 700, 340, 716, std::move(second)));
    hud.push_back(Screen("ID_SCREEN_KEYS_3", 303, 0, 240, 720, 340, 736, std::move(third)));
    hud.push_back(Screen("ID_SCREEN_MEDIA", 313, 0, 192, 196, 832, 544));

    std::vector<NODE> gameChildren = {Screen("ID_SCREEN_HUD", 355, 1, 0, 0, 1024, 768, std::move(hud))};
    for (NODE& extra : extraScreens)
        gameChildren.push_back(std::move(extra));
    // The options size this outer screen only. The HUD keeps its 1024 by 768 rectangle, so a test
    // can make the two differ.
    NODE game = Screen("ID_SCREEN_GAME", 75, options.m_Active, 0, 0, options.m_Width, options.m_Height,
                       std::move(gameChildren));
    return Write(game, options, "");
}
