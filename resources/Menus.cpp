#include "resources/Resources.h"

const std::vector<MenuItemTemplate> &FindMenuTemplate(int id)
{
    static const std::vector<MenuItemTemplate> mainMenu = {
        {0, nullptr},
        {CMD_SETTINGS, u"Settings\tCtrl+P"},
        {0, nullptr},
        {CMD_ALWAYS_ON_TOP, u"Always on Top"},
        {0, nullptr},
        {CMD_VISIT_WEBSITE, u"Visit Website"},
        {0, nullptr},
        {CMD_EXIT, u"Exit\tCtrl+X"},
    };
    static const std::vector<MenuItemTemplate> none;
    return id == MENU_MAIN ? mainMenu : none;
}
