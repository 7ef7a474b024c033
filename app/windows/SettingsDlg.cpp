/*
 * Builds the modeless settings dialog, loads the current settings into it and hands the edited
 * values to the main window on Save. The constructor makes the controls, handlers and translations
 * once for the life of the dialog, while OnInitDialog loads what can differ between two openings,
 * so Open runs it on a new and on a kept dialog alike. Codec moves change a CodecListModel first,
 * and both list boxes are then filled again from it. Edits stay in the controls and that model
 * until CmdSaveSettings collects them with ReadControls. Save, Cancel and the close box all end in
 * CloseDialog, which gives the dialog back to the list of kept windows.
 */
#include "app/windows/SettingsDlg.h"

#include <algorithm>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/WxText.h"
#include "app/controls/AccessibleObject.h"
#include "app/mainDlg.h"
#include "app/settings/AppSettings.h"
#include "app/text/LanguagePack.h"
#include "app/windows/AfterPress.h"
#include "app/windows/CBaseDialog.h"
#include "app/windows/Localize.h"

namespace {

// The items stay when they are those the list already holds, so that a
// screen reader's objects for them stay valid across a reopening.
void FillChoice(wxChoice *choice, const std::vector<std::u16string> &items, int selection)
{
    // The counts are compared first, which keeps the index within both lists in the loop; the loop
    // stops at the first text that differs.
    bool same = choice->GetCount() == items.size();
    for (unsigned i = 0; same && i < items.size(); ++i)
        same = choice->GetString(i) == WxFromText(items[i]);
    if (!same) {
        choice->Clear();
        for (const std::u16string &item : items)
            choice->Append(WxFromText(item));
    }
    // Set also when the items stayed, since the setting may have changed since the last opening.
    choice->SetSelection(selection);
}

// Clearing drops the selection too, so a caller that wants one sets it again afterwards.
void FillList(wxListBox *list, const std::vector<std::u16string> &items)
{
    list->Clear();
    for (const std::u16string &item : items)
        list->Append(WxFromText(item));
}

// A button that shows a sign instead of words: the words are its tooltip
// and what a screen reader reads.
void NameByToolTip(wxWindow *button, const char16_t *english)
{
    const wxString text = LocalText(english);
    button->SetToolTip(text);
    accessible::SetName(button, text);
}

// The selected item's text, or an empty string when nothing is selected. Devices are passed on by
// this text, not by their position, which can shift when a device comes or goes.
std::u16string ChoiceText(const wxChoice *choice)
{
    return TextFromWx(choice->GetStringSelection());
}

} // namespace

KeptWindows<SettingsDlg> SettingsDlg::dialogs_;

// Brings the open dialog forward, or prepares a kept or new one and shows it.
SettingsDlg *SettingsDlg::Open(wxWindow *parent)
{
    // An open dialog is not filled again, so edits not yet saved survive a second request to open
    // it.
    if (SettingsDlg *open = OpenDialog()) {
        open->Show();
        open->Raise();
        return open;
    }
    SettingsDlg *dialog = dialogs_.Take([parent] { return new SettingsDlg(parent); });
    // Called for a kept dialog as well as a new one: Empty has cleared the one, and the
    // constructor leaves the other without settings or a codec model.
    dialog->OnInitDialog();
    // Sized to what it shows now (the device names may have changed) and
    // placed as a new one is.
    dialog->GetSizer()->SetSizeHints(dialog);
    // Centring uses the dialog's size, so it follows the sizing above.
    dialog->CentreOnParent();
    dialog->Show();
    dialog->Raise();
    // A reopened dialog starts at its first field, wherever the keyboard was when it closed.
    dialog->ringingSound_->SetFocus();
    return dialog;
}

// Builds the controls without any settings in them. The translation, the screen reader names and
// the label widths come at the end and in that order, as each uses the result of the translation.
SettingsDlg::SettingsDlg(wxWindow *parent)
    : wxDialog(parent, wxID_ANY, "Settings", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX)
{
    if (base_dialog::RightToLeftLayout())
        SetLayoutDirection(wxLayout_RightToLeft);
    base_dialog::StayInWindowSwitching(this);

    auto *top = new wxBoxSizer(wxVERTICAL);
    const int gap = FromDIP(6);

    // Ringing sound and the devices.
    auto *grid = new wxFlexGridSizer(2, gap, gap);
    grid->AddGrowableCol(1);
    // Holds the row labels of both grids, the devices' and the calls', so that they can be
    // measured together at the end.
    std::vector<wxStaticText *> rowLabels;
    // Fields named after their labels, for a screen reader (once translated).
    std::vector<std::pair<wxWindow *, wxStaticText *>> labelled;
    // The parent is a parameter because the codec headings belong to the static box and the row
    // labels to the dialog.
    auto label = [](wxWindow *parentWindow, const char *text) {
        return new wxStaticText(parentWindow, wxID_ANY, text);
    };
    // Leaves the new label at the back of rowLabels, where the code that makes the field picks it
    // up. A second call before that would pair the field with the wrong label.
    auto rowLabel = [&](const char *text) {
        rowLabels.push_back(label(this, text));
        return rowLabels.back();
    };
    grid->Add(rowLabel("Ringing Sound"), 0, wxALIGN_CENTER_VERTICAL);
    auto *soundRow = new wxBoxSizer(wxHORIZONTAL);
    ringingSound_ = new wxTextCtrl(this, 1093, wxString(), wxDefaultPosition, wxSize(FromDIP(220), -1));
    labelled.emplace_back(ringingSound_, rowLabels.back());
    browseButton_ = new wxButton(this, 1009, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    clearButton_ = new wxButton(this, 1033, "X", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    NameByToolTip(browseButton_, u"Browse");
    NameByToolTip(clearButton_, u"Clear");
    // Matches the empty field; CmdRingingSoundEdited sets the state from then on.
    clearButton_->Disable();
    soundRow->Add(ringingSound_, 1, wxALIGN_CENTER_VERTICAL);
    soundRow->Add(browseButton_, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, gap / 2);
    soundRow->Add(clearButton_, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, gap / 2);
    grid->Add(soundRow, 1, wxEXPAND);
    // Adds one row to the device grid, its label and its choice, and notes the pair for the screen
    // reader names. The items come later, in OnInitDialog.
    auto addChoice = [&](const char *text, int id) {
        grid->Add(rowLabel(text), 0, wxALIGN_CENTER_VERTICAL);
        auto *choice = new wxChoice(this, id);
        labelled.emplace_back(choice, rowLabels.back());
        grid->Add(choice, 1, wxEXPAND);
        return choice;
    };
    ringDevice_ = addChoice("Ring Device", 1092);
    speaker_ = addChoice("Speaker", 1095);
    microphone_ = addChoice("Microphone", 1077);
    top->Add(grid, 0, wxEXPAND | wxALL, gap * 2);

    // The codecs: Available, the moves across, Enabled, the moves within.
    auto *codecBox = new wxStaticBoxSizer(wxHORIZONTAL, this, "Audio Codecs");
    // Controls laid out in a static box sizer are made children of its box, not of the dialog.
    wxWindow *box = codecBox->GetStaticBox();
    // Room for all five codecs without scrolling.
    const wxSize listSize(FromDIP(150), FromDIP(130));
    // The list is a reference to the member pointer, so the call itself sets available_ or
    // enabled_; the returned column is only for the layout.
    auto listColumn = [&](const char *title, int id, wxListBox *&list) {
        auto *column = new wxBoxSizer(wxVERTICAL);
        wxStaticText *heading = label(box, title);
        column->Add(heading, 0, wxBOTTOM, gap / 2);
        list = new wxListBox(box, id, wxDefaultPosition, listSize, 0, nullptr, wxLB_SINGLE);
        labelled.emplace_back(list, heading);
        column->Add(list, 1, wxEXPAND);
        return column;
    };
    // The text is given as UTF-8 bytes and converted explicitly, so it does not depend on the
    // character set of the user's locale.
    auto arrow = [&](const char *utf8) {
        return new wxButton(box, wxID_ANY, wxString::FromUTF8(utf8), wxDefaultPosition, wxDefaultSize,
                            wxBU_EXACTFIT);
    };
    // A pair of arrow buttons, one above the other, centred in a column.
    auto buttonColumn = [&](wxButton *first, wxButton *second) {
        auto *column = new wxBoxSizer(wxVERTICAL);
        column->AddStretchSpacer();
        column->Add(first, 0, wxEXPAND | wxBOTTOM, gap / 2);
        column->Add(second, 0, wxEXPAND);
        column->AddStretchSpacer();
        return column;
    };
    auto *availableColumn = listColumn("Available", 1004, available_);
    // The arrows point from one list to the other, also when the dialog is
    // mirrored (Enabled then on the left).
    const bool mirrored = base_dialog::RightToLeftLayout();
    auto *toEnabled = arrow(mirrored ? "\xe2\x86\x90" : "\xe2\x86\x92");
    auto *toAvailable = arrow(mirrored ? "\xe2\x86\x92" : "\xe2\x86\x90");
    NameByToolTip(toEnabled, u"Enable");
    NameByToolTip(toAvailable, u"Disable");
    auto *acrossColumn = buttonColumn(toEnabled, toAvailable);
    auto *enabledColumn = listColumn("Enabled", 1003, enabled_);
    auto *up = arrow("\xe2\x86\x91");
    auto *down = arrow("\xe2\x86\x93");
    NameByToolTip(up, u"Move Up");
    NameByToolTip(down, u"Move Down");
    auto *orderColumn = buttonColumn(up, down);
    // The two list columns have proportion 1 and share spare width equally; the button columns
    // have 0 and keep their own.
    codecBox->Add(availableColumn, 1, wxEXPAND | wxALL, gap);
    codecBox->Add(acrossColumn, 0, wxEXPAND | wxTOP | wxBOTTOM, gap);
    codecBox->Add(enabledColumn, 1, wxEXPAND | wxALL, gap);
    codecBox->Add(orderColumn, 0, wxEXPAND | wxTOP | wxBOTTOM | wxRIGHT, gap);
    top->Add(codecBox, 1, wxEXPAND | wxLEFT | wxRIGHT, gap * 2);

    auto *mediaRow = new wxBoxSizer(wxHORIZONTAL);
    vad_ = new wxCheckBox(this, 1138, "VAD");
    ec_ = new wxCheckBox(this, 1041, "EC");
    forceCodec_ = new wxCheckBox(this, 1056, "Force Codec for Incoming");
    mediaRow->Add(vad_, 0, wxRIGHT, gap * 2);
    mediaRow->Add(ec_, 0, wxRIGHT, gap * 2);
    mediaRow->Add(forceCodec_, 0);
    top->Add(mediaRow, 0, wxALL, gap * 2);

    auto *callGrid = new wxFlexGridSizer(2, gap, gap);
    callGrid->AddGrowableCol(1);
    callGrid->Add(rowLabel("Auto Answer"), 0, wxALIGN_CENTER_VERTICAL);
    autoAnswer_ = new wxChoice(this, 1005);
    labelled.emplace_back(autoAnswer_, rowLabels.back());
    callGrid->Add(autoAnswer_, 1, wxEXPAND);
    callGrid->Add(rowLabel("Deny Incoming"), 0, wxALIGN_CENTER_VERTICAL);
    denyIncoming_ = new wxChoice(this, 1036);
    labelled.emplace_back(denyIncoming_, rowLabels.back());
    callGrid->Add(denyIncoming_, 1, wxEXPAND);
    top->Add(callGrid, 0, wxEXPAND | wxLEFT | wxRIGHT, gap * 2);

    auto *eventRow = new wxBoxSizer(wxHORIZONTAL);
    soundEvents_ = new wxCheckBox(this, 1075, "Sound Events");
    randomPosition_ = new wxCheckBox(this, 1002, "Random Position");
    eventRow->Add(soundEvents_, 0, wxRIGHT, gap * 2);
    eventRow->Add(randomPosition_, 0);
    top->Add(eventRow, 0, wxALL, gap * 2);

    auto *buttons = new wxStdDialogButtonSizer();
    auto *save = new wxButton(this, wxID_OK, "Save");
    // Enter presses Save from fields that do not use the key themselves.
    save->SetDefault();
    buttons->AddButton(save);
    buttons->AddButton(new wxButton(this, wxID_CANCEL, "Cancel"));
    // Realize arranges the buttons in the platform's usual order by their standard ids, so it
    // comes after both have been added.
    buttons->Realize();
    top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap * 2);

    // These handlers do not call Skip, so wxDialog's own handling of the same events does not run
    // as well. Escape arrives here too, as wxDialog turns it into a press of the wxID_CANCEL
    // button.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { CmdSaveSettings(); }, wxID_OK);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { CloseDialog(); }, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent &) { CloseDialog(); });
    focusReturn_.Watch(this);
    browseButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { CmdBrowseRingingSound(); });
    clearButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { CmdClearRingingSound(); });
    // Typing, SetValue and Clear send this event and ChangeValue does not. Browse and Clear
    // therefore update the Clear button through it, while code that uses ChangeValue has to see to
    // the button itself.
    ringingSound_->Bind(wxEVT_TEXT, [this](wxCommandEvent &) { CmdRingingSoundEdited(); });
    // Only the sign carries meaning: -1 is towards Enabled here and up for the order buttons, 1
    // the opposite.
    toEnabled->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { NotifyCodecMoveAcross(-1); });
    toAvailable->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { NotifyCodecMoveAcross(1); });
    up->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { NotifyCodecMoveUpDown(-1); });
    down->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { NotifyCodecMoveUpDown(1); });

    // Every control mirrored, also those inside the codecs' box.
    if (mirrored)
        base_dialog::ApplyRightToLeft(this);
    // The texts are translated once: the language pack stays as it is while
    // the program runs.
    LocalizeWindow(this);
    // Must come before the loops below, which read the translated label texts and measure them.
    LocalizeChildren(this);
    for (const auto &[field, fieldLabel] : labelled) {
        accessible::SetName(field, fieldLabel->GetLabelText());
        // The codec lists' one column, whose header is not shown, is named
        // as its list is.
        if (field == available_ || field == enabled_)
            accessible::SetColumnHeaderName(field, 0, fieldLabel->GetLabelText());
    }
    // The labels of both groups of rows take the width of the widest, so
    // that their fields line up (after translation).
    int labelWidth = 0;
    // With labels 70 and 110 pixels wide, for example, both get a minimum width of 110, and the
    // fields of the two separate grids start at the same place.
    for (wxStaticText *row : rowLabels)
        labelWidth = std::max(labelWidth, row->GetBestSize().GetWidth());
    for (wxStaticText *row : rowLabels)
        row->SetMinSize(wxSize(labelWidth, -1));
    // The dialog is not fitted to the sizer yet: Open does that once the choices hold their items,
    // whose lengths affect the width.
    SetSizer(top);
}

// A parent window destroys its children, so the dialog can go without the list asking for it; this
// keeps the list from holding a pointer to a destroyed dialog.
SettingsDlg::~SettingsDlg()
{
    dialogs_.Remove(this);
}

// Loads the settings into every field and builds a new codec model. It needs appSettings and
// mainWindow to be set, and it runs before the dialog shows.
bool SettingsDlg::OnInitDialog()
{
    const AppSettings &settings = *appSettings;

    // Both choices use these two items, and ReadControls hands back the selected position, not the
    // text. The order must therefore stay in step with what AutoAnswerSelection and
    // DenyIncomingSelection return.
    const std::vector<std::u16string> answers {LookUpTranslation(std::u16string(u"No")),
                                               LookUpTranslation(std::u16string(u"All Calls"))};
    FillChoice(autoAnswer_, answers, AutoAnswerSelection(settings.autoAnswer));
    FillChoice(denyIncoming_, answers, DenyIncomingSelection(settings.denyIncoming));

    // The setting's name differs from the caption: the Sound Events box is kept in localDTMF, and
    // Random Position below in randomAnswerBox, which the incoming-call window reads when it picks
    // its place.
    soundEvents_->SetValue(settings.localDTMF != 0);
    randomPosition_->SetValue(settings.randomAnswerBox != 0);
    vad_->SetValue(settings.VAD != 0);
    ec_->SetValue(settings.EC != 0);
    forceCodec_->SetValue(settings.forceCodec != 0);
    ringingSound_->ChangeValue(WxFromText(settings.ringingSound));
    // ChangeValue above sent no text event, so the Clear button is brought in line by hand.
    CmdRingingSoundEdited();

    // Kept in a member because Save passes it on with the device texts: it must be the very label
    // the device choices were filled with.
    defaultLabel_ = LookUpTranslation(std::u16string(u"Default"));
    const std::vector<SoundDeviceEntry> devices =
        CurrentSoundDevices(settings.audioInputDevice, settings.audioOutputDevice, settings.audioRingDevice);
    // The flag picks the direction: true gives the microphone's list, false the list that Speaker
    // and Ring Device share, each with its own selection.
    const std::vector<std::u16string> inputs = DeviceChoices(devices, true, defaultLabel_);
    const std::vector<std::u16string> outputs = DeviceChoices(devices, false, defaultLabel_);
    FillChoice(microphone_, inputs, DeviceChoiceIndex(inputs, settings.audioInputDevice));
    FillChoice(speaker_, outputs, DeviceChoiceIndex(outputs, settings.audioOutputDevice));
    FillChoice(ringDevice_, outputs, DeviceChoiceIndex(outputs, settings.audioRingDevice));

    const std::vector<std::u16string> &catalog = mainWindow->stack.codecCatalog;
    // Made anew at each opening, so codec moves that were cancelled last time leave no trace.
    codecs_ = std::make_unique<CodecListModel>(catalog, CurrentStackCodecs(catalog, settings.audioCodecs),
                                               settings.audioCodecs);
    FillCodecLists(-1);
    return true;
}

// Shows the model's two lists again, each row at its position in the model, as the move handlers
// pass list positions straight to it. A negative argument leaves both lists unselected, and so
// does one past the end: with three enabled codecs, 0 to 2 select a row and 3 does nothing.
void SettingsDlg::FillCodecLists(int selectedEnabled)
{
    FillList(available_, codecs_->AvailableLabels());
    FillList(enabled_, codecs_->EnabledLabels());
    if (selectedEnabled >= 0 && static_cast<unsigned>(selectedEnabled) < enabled_->GetCount())
        enabled_->SetSelection(selectedEnabled);
}

void SettingsDlg::NotifyCodecMoveAcross(int delta)
{
    // GetSelection gives wxNOT_FOUND (-1) when no row is selected, and the model gets it as it is.
    // The lists are filled again only when the model reports a move.
    const bool moved = delta == -1 ? codecs_->MoveToEnabled(available_->GetSelection())
                                   : codecs_->MoveToAvailable(enabled_->GetSelection());
    if (moved)
        FillCodecLists(-1);
}

void SettingsDlg::NotifyCodecMoveUpDown(int delta)
{
    const int selected = enabled_->GetSelection();
    // The model answers with the row to select after the move, so that further presses carry the
    // same codec along. A negative answer leaves the lists and the selection untouched.
    const int now = delta == -1 ? codecs_->MoveUp(selected) : codecs_->MoveDown(selected);
    if (now >= 0)
        FillCodecLists(now);
}

void SettingsDlg::CmdBrowseRingingSound()
{
    // The chooser runs just after the press: a screen reader's press waits
    // for its answer until then.
    AfterPress(this, [this] {
        // The current directory stays as it is: sound files are opened relative to it.
        wxFileDialog chooser(this, wxFileSelectorPromptStr, wxString(), wxString(), "WAV Files (*.wav)|*.wav;*.WAV",
                             wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        // Cancelling the chooser keeps the sound already entered.
        if (chooser.ShowModal() != wxID_OK)
            return;
        // SetValue, not ChangeValue: its text event is what enables the Clear button. The current
        // directory goes along because a sound's path may be stored relative to it.
        ringingSound_->SetValue(WxFromText(
            RingingSoundFromChoice(TextFromWx(chooser.GetPath()), TextFromWx(wxFileName::GetCwd()))));
    });
}

void SettingsDlg::CmdRingingSoundEdited()
{
    // Cleared from its own button, Clear greys while it has the keyboard:
    // the keyboard moves on first.
    base_dialog::EnableControl(clearButton_, !ringingSound_->IsEmpty());
}

void SettingsDlg::CmdClearRingingSound()
{
    // Sends a text event, through which CmdRingingSoundEdited then greys the button.
    ringingSound_->Clear();
}

// Collects what the dialog shows without changing any setting. The two call choices are given by
// position, the devices by text.
SettingsDialogValues SettingsDlg::ReadControls() const
{
    SettingsDialogValues values;
    values.autoAnswerSelection = autoAnswer_->GetSelection();
    values.denyIncomingSelection = denyIncoming_->GetSelection();
    values.localDTMF = soundEvents_->GetValue();
    values.randomAnswerBox = randomPosition_->GetValue();
    values.VAD = vad_->GetValue();
    values.EC = ec_->GetValue();
    values.forceCodec = forceCodec_->GetValue();
    values.inputDevice = ChoiceText(microphone_);
    values.outputDevice = ChoiceText(speaker_);
    values.ringDevice = ChoiceText(ringDevice_);
    // Taken from the model, since the list boxes hold only the labels shown to the user. The model
    // must exist, so this can run only between OnInitDialog and Empty.
    values.audioCodecs = codecs_->AudioCodecsText();
    values.ringingSound = TextFromWx(ringingSound_->GetValue());
    return values;
}

// The values are copied out first, while the codec model still exists. The dialog is hidden before
// the settings are applied, so it is off the screen while that work runs, and it is given back to
// the list last.
void SettingsDlg::CmdSaveSettings()
{
    const SettingsDialogValues values = ReadControls();
    focusReturn_.Closing();
    Hide();
    mainWindow->ApplySettings(values, defaultLabel_);
    CloseDialog();
}

// Writes no settings, so on Cancel the edits are simply dropped. After Save it does the final step
// for a dialog that is already hidden.
void SettingsDlg::CloseDialog()
{
    focusReturn_.Closing();
    dialogs_.GiveBack(this);
}

// Clears the fields of a closed dialog but leaves the items of the choices, which FillChoice
// compares with the new ones at the next opening.
void SettingsDlg::Empty()
{
    // Nothing of this opening stays behind; the next one fills every field
    // from the settings again.
    ringingSound_->ChangeValue(wxString());
    // Greyed directly, as ChangeValue sends no text event that would do it.
    clearButton_->Disable();
    available_->Clear();
    enabled_->Clear();
    // From here until the next OnInitDialog there is no model, and the move handlers and
    // ReadControls use it without a check.
    codecs_.reset();
}
