/*
 * Keeps the items of the popup menus in static tables and hands them out by reference, without a
 * copy. The first call builds all the tables, whichever id it asks for, and later calls only pick
 * one. The references stay valid until static objects are destroyed at exit.
 */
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
    static const std::vector<MenuItemTemplate> callActions = {
        {CMD_CALL_TRANSFER, u"Call Transfer"},
        {CMD_ATTENDED_TRANSFER, u"Attended Transfer"},
        {0, nullptr},
        {CMD_INVITE_TO_CONFERENCE, u"Invite to Conference"},
        {CMD_MERGE, u"Merge"},
        {CMD_SEPARATE, u"Separate"},
        {CMD_DISCONNECT, u"Disconnect"},
    };
    static const std::vector<MenuItemTemplate> tabs = {
        {CMD_LAST_CALL, u"Last Call"},
        {CMD_CLOSE_ALL, u"Close All"},
    };
    static const std::vector<MenuItemTemplate> logContext = {
        {CMD_COPY, u"Copy"},
        {CMD_SELECT_ALL, u"Select All"},
    };
    // The function returns a reference, so an unknown id needs an empty list that outlives the
    // call; a temporary would dangle.
    static const std::vector<MenuItemTemplate> none;
    switch (id) {
    case MENU_MAIN:
        return mainMenu;
    case MENU_CALL_ACTIONS:
        return callActions;
    case MENU_TABS:
        return tabs;
    case MENU_LOG_CONTEXT:
        return logContext;
    default:
        return none;
    }
}
