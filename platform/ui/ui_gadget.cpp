// Gadgets: the controls of the windows, known by number, and their items.
#include "platform/ui/ui_internal.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSlider>
#include <QTreeWidget>

#include <cmath>

namespace ui {

using namespace detail;

namespace {

// Role under which every item kind (combo, list, tree) keeps the program's 64-bit value, one above
// the first user role so it does not clash with the toolkit's own roles.
constexpr int kDataRole = Qt::UserRole + 1;

// Every gadget is created inside the inner widget of the window named by the current gadget list;
// when that window is unknown this yields null, and each creator below then returns -1 without
// making anything.
QWidget *GadgetParent() {
    WindowRecord *r = FindWindow(S().gadgetList);
    return r ? r->inner.data() : nullptr;
}

// Mouse tracking makes the widget and the children it already has report moves with no button
// held, which the mouse watcher turns into gadget or window mouse events; children created later
// are only seen when the mouse enters them.
void TrackMouse(QWidget *widget) {
    widget->setMouseTracking(true);
    for (QWidget *child : widget->findChildren<QWidget *>())
        child->setMouseTracking(true);
}

// Negative sizes are clamped to 0; the "uiGadget" property is what the mouse watcher walks up the
// parents to find, so a widget without it reports as no gadget.
int Register(int gadget, int kind, QWidget *widget, int x, int y, int w, int h, int flags) {
    widget->setGeometry(x, y, w < 0 ? 0 : w, h < 0 ? 0 : h);
    widget->setProperty("uiGadget", gadget);
    if (S().defaultFont >= 0) widget->setFont(FontOf(S().defaultFont));
    TrackMouse(widget);
    widget->show();
    GadgetRecord &record = S().gadgets[gadget];
    // The record is reset first so that the image, colours and icon size of an earlier gadget with
    // the same number do not carry over.
    record = GadgetRecord{};
    record.kind = kind;
    record.window = S().gadgetList;
    record.widget = widget;
    record.flags = flags;
    return gadget;
}

// Number for a new gadget: a fresh one for Any; an existing gadget of that number goes first.
int Prepare(int gadget) {
    gadget = Resolve(gadget);
    // Freeing the old gadget also drops its queued gadget events, so a click meant for it is never
    // read as one on the new gadget.
    if (IsGadget(gadget)) FreeGadget(gadget);
    return gadget;
}

// The window is taken from the record at push time; a gadget that no longer exists reports window
// -1.
void PushGadget(int gadget, int type) {
    GadgetRecord *r = FindGadget(gadget);
    Push({kEventGadget, r ? r->window : -1, gadget, -1, type, -1});
}

// qobject_cast gives null both for an unknown number and for a widget of another class, so this
// doubles as a kind check for the helpers that use it.
template <typename T> T *As(int gadget) {
    return qobject_cast<T *>(GadgetWidget(gadget));
}

QIcon IconOf(int image) {
    QImage *picture = FindImage(image);
    return picture ? QIcon(QPixmap::fromImage(*picture)) : QIcon();
}

// Keeps the image number (or -1 when the image is unknown) and a copy of the picture in the
// record, then shows it on a label or a button; an unknown image clears the picture but leaves the
// widget's size as it was.
void ShowPicture(GadgetRecord &record, int image) {
    QImage *picture = FindImage(image);
    record.image = picture ? image : -1;
    record.picture = picture ? *picture : QImage();
    if (auto *label = qobject_cast<QLabel *>(record.widget.data())) {
        label->setPixmap(picture ? QPixmap::fromImage(*picture) : QPixmap());
        if (picture) label->resize(picture->size()); // a picture gadget takes its image's size
    } else if (auto *button = qobject_cast<QPushButton *>(record.widget.data())) {
        button->setIcon(picture ? QIcon(QPixmap::fromImage(*picture)) : QIcon());
        // The icon is drawn at the image's own size rather than the button's default icon size.
        if (picture) button->setIconSize(picture->size());
    }
}

// Null for an out-of-range row or a gadget that is not a tree, so the item helpers can try
// ListItem and TreeItem in turn and only the matching kind acts.
QTreeWidgetItem *TreeItem(int gadget, int item) {
    auto *tree = As<QTreeWidget>(gadget);
    return tree && item >= 0 && item < tree->topLevelItemCount() ? tree->topLevelItem(item) : nullptr;
}

QListWidgetItem *ListItem(int gadget, int item) {
    auto *list = As<QListWidget>(gadget);
    return list && item >= 0 && item < list->count() ? list->item(item) : nullptr;
}

// Shared by both list kinds: a left click, a double click and a right click each push one gadget
// event with the matching type.
void ConnectListEvents(int gadget, QAbstractItemView *view) {
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(view, &QAbstractItemView::clicked,
                     [gadget](const QModelIndex &) { PushGadget(gadget, kTypeLeftClick); });
    QObject::connect(view, &QAbstractItemView::doubleClicked,
                     [gadget](const QModelIndex &) { PushGadget(gadget, kTypeLeftDoubleClick); });
    // The custom policy suppresses the toolkit's own context menu and routes the right click here
    // instead.
    QObject::connect(view, &QWidget::customContextMenuRequested, [gadget, view](const QPoint &at) {
        QModelIndex index = view->indexAt(at);
        if (index.isValid()) view->setCurrentIndex(index); // the row under the mouse is chosen
        PushGadget(gadget, kTypeRightClick);
    });
}

// Only the first image added to a gadget sets the icon size, for example a first 16×16 image makes
// every later icon 16×16 even if its image is 32×32; a size set through SetGadgetIconSize also
// stops this.
void FitIcons(GadgetRecord &record, int image) {
    QImage *picture = FindImage(image);
    if (!picture || record.iconW > 0) return;
    record.iconW = picture->width();
    record.iconH = picture->height();
    if (auto *view = qobject_cast<QAbstractItemView *>(record.widget.data()))
        view->setIconSize(QSize(record.iconW, record.iconH));
    else if (auto *combo = qobject_cast<QComboBox *>(record.widget.data()))
        combo->setIconSize(QSize(record.iconW, record.iconH));
}

} // namespace

namespace detail {

// Deletes the widget of each gadget recorded for that window and drops its record; erase returns
// the next position so the walk continues without skipping entries, and an empty widget pointer is
// simply dropped.
void ForgetGadgetsOfWindow(int win) {
    for (auto it = S().gadgets.begin(); it != S().gadgets.end();) {
        if (it->second.window == win) {
            if (it->second.widget) delete it->second.widget.data();
            it = S().gadgets.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace detail

int TextGadget(int gadget, int x, int y, int w, int h, const std::string &text, int flags) {
    QWidget *parent = GadgetParent();
    if (!parent) return -1;
    gadget = Prepare(gadget);
    auto *label = new QLabel(Q(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    Qt::Alignment align = Qt::AlignTop;
    // Centre wins over right when both flags are set; the text always starts at the top because
    // the label wraps.
    align |= (flags & kTextCentre) ? Qt::AlignHCenter : (flags & kTextRight) ? Qt::AlignRight : Qt::AlignLeft;
    label->setAlignment(align);
    if (flags & kTextBorder) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return Register(gadget, kGadgetText, label, x, y, w, h, flags);
}

// textEdited comes only from typing, so SetGadgetText does not report a change; the numeric
// validator accepts digits only, with no sign or decimal point, and allows an empty field.
int StringGadget(int gadget, int x, int y, int w, int h, const std::string &text, int flags) {
    QWidget *parent = GadgetParent();
    if (!parent) return -1;
    gadget = Prepare(gadget);
    auto *edit = new QLineEdit(Q(text), parent);
    if (flags & kStringPassword) edit->setEchoMode(QLineEdit::Password);
    if (flags & kStringReadOnly) edit->setReadOnly(true);
    if (flags & kStringNumeric)
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
    QObject::connect(edit, &QLineEdit::textEdited,
                     [gadget](const QString &) { PushGadget(gadget, kTypeChange); });
    return Register(gadget, kGadgetString, edit, x, y, w, h, flags);
}

int ButtonGadget(int gadget, int x, int y, int w, int h, const std::string &text, int flags) {
    QWidget *parent = GadgetParent();
    if (!parent) return -1;
    gadget = Prepare(gadget);
    auto *button = new QPushButton(Q(text), parent);
    // With auto-default off, Return in the window does not trigger whichever button has focus;
    // only a button made with kButtonDefault answers it.
    button->setAutoDefault(false);
    if (flags & kButtonDefault) button->setDefault(true);
    if (flags & kButtonToggle) button->setCheckable(true);
    // For a toggle button the click arrives after the checked state has flipped, so GetGadgetState
    // already reads the new state.
    QObject::connect(button, &QPushButton::clicked, [gadget] { PushGadget(gadget, kTypeLeftClick); });
    return Register(gadget, kGadgetButton, button, x, y, w, h, flags);
}

int ButtonImageGadget(int gadget, int x, int y, int w, int h, int image, int flags) {
    QWidget *parent = GadgetParent();
    if (!parent) return -1;
    gadget = Prepare(gadget);
    auto *button = new QPushButton(parent);
    button->setAutoDefault(false);
    if (flags & kButtonToggle) button->setCheckable(true);
    QObject::connect(button, &QPushButton::clicked, [gadget] { PushGadget(gadget, kTypeLeftClick); });
    // The record must exist before ShowPicture, which reads and writes it through the map entry
    // that Register just filled.
    Register(gadget, kGadgetButtonImage, button, x, y, w, h, flags);
    ShowPicture(S().gadgets[gadget], image);
    return gadget;
}

int CheckBoxGadget(int gadget, int x, int y, int w, int h, const std::string &text, int flags) {
    QWidget *parent = GadgetParent();
    if (!parent) return -1;
    gadget = Prepare(gadget);
    auto *box = new QCheckBox(Q(text), parent);
    // clicked comes from the user only; SetGadgetState also blocks signals, so the program's own
    // changes stay silent.
    QObject::connect(box, &QCheckBox::clicked, [gadget] { PushGadget(gadget, kTypeLeftClick); });
    return Register(gadget, kGadgetCheckBox, box, x, y, w, h, flags);
}

int ComboBoxGadget(int gadget, int x, int y, int w, int h, int flags) {
    QWidget *parent = GadgetParent();
    if (!parent) return -1;
    gadget = Prepare(gadget);
    auto *combo = new QComboBox(parent);
    if (flags & kComboEditable) {
        combo->setEditable(true);
        // NoInsert keeps typed text out of the item list; editing the text pushes no event, only
        // choosing an item does.
        combo->setInsertPolicy(QComboBox::NoInsert);
    }
    // activated is emitted for the user's choice only, not for setCurrentIndex calls.
    QObject::connect(combo, &QComboBox::activated, [gadget](int) { PushGadget(gadget, kTypeChange); });
    return Register(gadget, kGadgetComboBox, combo, x, y, w, h, flags);
}

int ListViewGadget(int gadget, int x, int y, int w, int h, int flags) {
    QWidget *parent = GadgetParent();
    if (!parent) return -1;
    gadget = Prepare(gadget);
    auto *list = new QListWidget(parent);
    list->setSelectionMode((flags & kListMultiSelect) ? QAbstractItemView::ExtendedSelection
                                                      : QAbstractItemView::SingleSelection);
    ConnectListEvents(gadget, list);
    return Register(gadget, kGadgetListView, list, x, y, w, h, flags);
}

// A flat one-column tree stands in for a multi-column list; more columns come from
// AddGadgetColumn, and with stretching off each column keeps exactly the width it is given.
int ListIconGadget(int gadget, int x, int y, int w, int h, const std::string &firstColumnTitle,
                   int firstColumnWidth, int flags) {
    QWidget *parent = GadgetParent();
    if (!parent) return -1;
    gadget = Prepare(gadget);
    auto *tree = new QTreeWidget(parent);
    tree->setRootIsDecorated(false);
    tree->setItemsExpandable(false);
    tree->setUniformRowHeights(true);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setAllColumnsShowFocus(true);
    tree->setColumnCount(1);
    tree->setHeaderLabels({Q(firstColumnTitle)});
    tree->header()->setStretchLastSection(false);
    tree->setColumnWidth(0, firstColumnWidth);
    if (flags & kListNoHeader) tree->setHeaderHidden(true);
    ConnectListEvents(gadget, tree);
    // Program changes to items run under a signal blocker, so in practice only the user flipping a
    // box reaches here.
    QObject::connect(tree, &QTreeWidget::itemChanged, [gadget](QTreeWidgetItem *, int column) {
        if (column == 0) PushGadget(gadget, kTypeChange); // a tick box was flipped
    });
    return Register(gadget, kGadgetListIcon, tree, x, y, w, h, flags);
}

int EditorGadget(int gadget, int x, int y, int w, int h, int flags) {
    QWidget *parent = GadgetParent();
    if (!parent) return -1;
    gadget = Prepare(gadget);
    auto *editor = new QPlainTextEdit(parent);
    editor->setReadOnly(flags & kEditorReadOnly);
    editor->setLineWrapMode((flags & kEditorWordWrap) ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    // textChanged fires on each user edit; the setters below block signals, so filling or clearing
    // the editor from the program reports nothing.
    QObject::connect(editor, &QPlainTextEdit::textChanged, [gadget] { PushGadget(gadget, kTypeChange); });
    return Register(gadget, kGadgetEditor, editor, x, y, w, h, flags);
}

// A label has no click signal: left, right and double clicks and moves on an enabled picture come
// from the mouse watcher, which checks for this kind.
int ImageGadget(int gadget, int x, int y, int w, int h, int image, int flags) {
    QWidget *parent = GadgetParent();
    if (!parent) return -1;
    gadget = Prepare(gadget);
    auto *label = new QLabel(parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (flags & kImageBorder) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Register(gadget, kGadgetImage, label, x, y, w, h, flags);
    // With an image found, the label takes the image's size and the w and h given here are
    // replaced.
    ShowPicture(S().gadgets[gadget], image);
    return gadget;
}

int WebGadget(int gadget, int x, int y, int w, int h, const std::string &url) {
    QWidget *parent = GadgetParent();
    if (!parent) return -1;
    gadget = Prepare(gadget);
    QWidget *view = CreateWebView(parent, url);
    // By this point any earlier gadget of this number has already been freed, and when the view
    // cannot be made no new one takes its place.
    if (!view) return -1;
    return Register(gadget, kGadgetWeb, view, x, y, w, h, 0);
}

int ProgressBarGadget(int gadget, int x, int y, int w, int h, int min, int max, int flags) {
    QWidget *parent = GadgetParent();
    if (!parent) return -1;
    gadget = Prepare(gadget);
    auto *bar = new QProgressBar(parent);
    bar->setRange(min, max);
    // The bar starts empty at its minimum and shows no percentage text; it pushes no events.
    bar->setValue(min);
    bar->setTextVisible(false);
    if (flags & kProgressVertical) bar->setOrientation(Qt::Vertical);
    return Register(gadget, kGadgetProgressBar, bar, x, y, w, h, flags);
}

int TrackBarGadget(int gadget, int x, int y, int w, int h, int min, int max, int flags) {
    QWidget *parent = GadgetParent();
    if (!parent) return -1;
    gadget = Prepare(gadget);
    auto *slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(min, max);
    // valueChanged fires for each step the user drags; SetGadgetState and SetGadgetRange block
    // signals so their changes stay silent.
    QObject::connect(slider, &QSlider::valueChanged, [gadget](int) { PushGadget(gadget, kTypeChange); });
    return Register(gadget, kGadgetTrackBar, slider, x, y, w, h, flags);
}

int FrameGadget(int gadget, int x, int y, int w, int h, const std::string &text, int flags) {
    QWidget *parent = GadgetParent();
    if (!parent) return -1;
    gadget = Prepare(gadget);
    auto *frame = new QGroupBox(Q(text), parent);
    if (flags & kFrameFlat) frame->setFlat(true);
    return Register(gadget, kGadgetFrame, frame, x, y, w, h, flags);
}

// The kind is read before the record is erased, and the web view's release runs only after the
// record is gone; an unknown number does nothing.
void FreeGadget(int gadget) {
    auto it = S().gadgets.find(gadget);
    if (it == S().gadgets.end()) return;
    const bool web = it->second.kind == kGadgetWeb;
    if (it->second.widget) delete it->second.widget.data();
    S().gadgets.erase(it);
    if (web) WebViewFreed();
    auto &queue = S().queue;
    // Only queued gadget events of this number are dropped; window-level mouse moves that name it
    // stay queued.
    for (auto e = queue.begin(); e != queue.end();)
        e = (e->event == kEventGadget && e->gadget == gadget) ? queue.erase(e) : std::next(e);
}

// A record whose widget has already been deleted counts as no gadget.
bool IsGadget(int gadget) {
    return FindGadget(gadget) != nullptr;
}

int GadgetType(int gadget) {
    GadgetRecord *r = FindGadget(gadget);
    return r ? r->kind : kGadgetNone;
}

void SetGadgetText(int gadget, const std::string &text) {
    GadgetRecord *r = FindGadget(gadget);
    if (!r) return;
    QWidget *w = r->widget;
    // Blocking signals keeps every change below from pushing a change event back to the program.
    QSignalBlocker block(w);
    switch (r->kind) {
    case kGadgetText:
        static_cast<QLabel *>(w)->setText(Q(text));
        break;
    case kGadgetString:
        static_cast<QLineEdit *>(w)->setText(Q(text));
        break;
    case kGadgetButton:
        static_cast<QPushButton *>(w)->setText(Q(text));
        break;
    case kGadgetCheckBox:
        static_cast<QCheckBox *>(w)->setText(Q(text));
        break;
    case kGadgetFrame:
        static_cast<QGroupBox *>(w)->setTitle(Q(text));
        break;
    case kGadgetEditor:
        static_cast<QPlainTextEdit *>(w)->setPlainText(Q(text));
        break;
    case kGadgetComboBox: {
        auto *combo = static_cast<QComboBox *>(w);
        // A fixed combo selects the item whose text matches; when none does, findText gives -1 and
        // the selection is cleared.
        if (combo->isEditable())
            combo->setEditText(Q(text));
        else
            combo->setCurrentIndex(combo->findText(Q(text)));
        break;
    }
    case kGadgetWeb:
        // For a web gadget the text is its address, so setting it loads that page.
        WebSetUrl(w, text);
        break;
    default:
        break;
    }
}

std::string GetGadgetText(int gadget) {
    GadgetRecord *r = FindGadget(gadget);
    if (!r) return {};
    QWidget *w = r->widget;
    switch (r->kind) {
    case kGadgetText:
        return U(static_cast<QLabel *>(w)->text());
    case kGadgetString:
        return U(static_cast<QLineEdit *>(w)->text());
    case kGadgetButton:
        return U(static_cast<QPushButton *>(w)->text());
    case kGadgetCheckBox:
        return U(static_cast<QCheckBox *>(w)->text());
    case kGadgetFrame:
        return U(static_cast<QGroupBox *>(w)->title());
    case kGadgetEditor:
        return U(static_cast<QPlainTextEdit *>(w)->toPlainText());
    case kGadgetComboBox:
        return U(static_cast<QComboBox *>(w)->currentText());
    // A list gadget's text is that of its selected row, or empty when no row is selected.
    case kGadgetListView: {
        int row = GetGadgetState(gadget);
        return row >= 0 ? GetGadgetItemText(gadget, row) : std::string();
    }
    case kGadgetListIcon: {
        int row = GetGadgetState(gadget);
        return row >= 0 ? GetGadgetItemText(gadget, row) : std::string();
    }
    case kGadgetWeb:
        return WebUrl(w);
    default:
        return {};
    }
}

// The meaning of state depends on the kind: 0 or 1 for check boxes and toggles, an index for
// combos and lists, a value for bars and sliders, an image number for pictures.
void SetGadgetState(int gadget, int state) {
    GadgetRecord *r = FindGadget(gadget);
    if (!r) return;
    QWidget *w = r->widget;
    QSignalBlocker block(w);
    switch (r->kind) {
    case kGadgetCheckBox:
        static_cast<QCheckBox *>(w)->setChecked(state != 0);
        break;
    case kGadgetButton:
    case kGadgetButtonImage:
        static_cast<QPushButton *>(w)->setChecked(state != 0);
        break;
    case kGadgetComboBox:
        static_cast<QComboBox *>(w)->setCurrentIndex(state);
        break;
    case kGadgetProgressBar:
        static_cast<QProgressBar *>(w)->setValue(state);
        break;
    case kGadgetTrackBar:
        static_cast<QSlider *>(w)->setValue(state);
        break;
    case kGadgetImage:
        ShowPicture(*r, state);
        break;
    case kGadgetListView: {
        auto *list = static_cast<QListWidget *>(w);
        list->clearSelection();
        // In a single-selection list this selects the row; a negative row also clears the current
        // item so GetGadgetState then reads -1.
        list->setCurrentRow(state);
        if (state < 0) list->setCurrentItem(nullptr);
        break;
    }
    case kGadgetListIcon: {
        auto *tree = static_cast<QTreeWidget *>(w);
        tree->clearSelection();
        // An out-of-range row gives null, which clears the current item and leaves nothing
        // selected.
        QTreeWidgetItem *item = TreeItem(gadget, state);
        tree->setCurrentItem(item);
        if (item) item->setSelected(true);
        break;
    }
    default:
        break;
    }
}

// Unknown gadgets and kinds without a state read 0; lists read -1 rather than 0 when nothing is
// chosen.
int GetGadgetState(int gadget) {
    GadgetRecord *r = FindGadget(gadget);
    if (!r) return 0;
    QWidget *w = r->widget;
    switch (r->kind) {
    case kGadgetCheckBox:
        return static_cast<QCheckBox *>(w)->isChecked() ? 1 : 0;
    case kGadgetButton:
    case kGadgetButtonImage:
        return static_cast<QPushButton *>(w)->isChecked() ? 1 : 0;
    case kGadgetComboBox:
        return static_cast<QComboBox *>(w)->currentIndex();
    case kGadgetProgressBar:
        return static_cast<QProgressBar *>(w)->value();
    case kGadgetTrackBar:
        return static_cast<QSlider *>(w)->value();
    case kGadgetImage:
        return r->image;
    case kGadgetListView: {
        auto *list = static_cast<QListWidget *>(w);
        QListWidgetItem *item = list->currentItem();
        // The current row counts only while it is also selected, so in a multi-select list a row
        // that was current and then deselected reads -1.
        return item && item->isSelected() ? list->row(item) : -1;
    }
    case kGadgetListIcon: {
        auto *tree = static_cast<QTreeWidget *>(w);
        QTreeWidgetItem *item = tree->currentItem();
        return item && item->isSelected() ? tree->indexOfTopLevelItem(item) : -1;
    }
    default:
        return 0;
    }
}

// Each cast checks the kind, so other gadgets are left alone; narrowing a slider's range can move
// its value, for example 50 becomes 10 under a range of 0 to 10, and the blocker keeps that
// silent.
void SetGadgetRange(int gadget, int min, int max) {
    if (auto *bar = As<QProgressBar>(gadget)) bar->setRange(min, max);
    if (auto *slider = As<QSlider>(gadget)) {
        QSignalBlocker block(slider);
        slider->setRange(min, max);
    }
}

void DisableGadget(int gadget, bool disable) {
    if (QWidget *w = GadgetWidget(gadget)) w->setEnabled(!disable);
}

void HideGadget(int gadget, bool hide) {
    if (QWidget *w = GadgetWidget(gadget)) w->setVisible(!hide);
}

bool GadgetVisible(int gadget) {
    QWidget *w = GadgetWidget(gadget);
    // isHidden reflects only the gadget's own hide flag, so a gadget in a hidden window still
    // reads as visible.
    return w && !w->isHidden();
}

bool GadgetEnabled(int gadget) {
    QWidget *w = GadgetWidget(gadget);
    // isEnabled is also false when a parent widget is disabled, not only after DisableGadget.
    return w && w->isEnabled();
}

void ResizeGadget(int gadget, int x, int y, int w, int h) {
    QWidget *widget = GadgetWidget(gadget);
    if (!widget) return;
    QRect g = widget->geometry();
    // Each coordinate given as Ignore keeps its current value, so a gadget can be moved without
    // being resized or the other way round.
    widget->setGeometry(x == Ignore ? g.x() : x, y == Ignore ? g.y() : y, w == Ignore ? g.width() : w,
                        h == Ignore ? g.height() : h);
}

int GadgetX(int gadget) {
    QWidget *w = GadgetWidget(gadget);
    return w ? w->x() : 0;
}

int GadgetY(int gadget) {
    QWidget *w = GadgetWidget(gadget);
    return w ? w->y() : 0;
}

int GadgetWidth(int gadget) {
    QWidget *w = GadgetWidget(gadget);
    return w ? w->width() : 0;
}

int GadgetHeight(int gadget) {
    QWidget *w = GadgetWidget(gadget);
    return w ? w->height() : 0;
}

void SetGadgetFont(int gadget, int font) {
    if (QWidget *w = GadgetWidget(gadget)) w->setFont(FontOf(font));
}

void SetGadgetTabStop(int gadget, int pixels) {
    if (auto *editor = qobject_cast<QPlainTextEdit *>(GadgetWidget(gadget)))
        editor->setTabStopDistance(pixels > 0 ? pixels : 80); // 80: the toolkit's own default
}

int GetGadgetTabStop(int gadget) {
    auto *editor = qobject_cast<QPlainTextEdit *>(GadgetWidget(gadget));
    // The toolkit keeps the distance as a real number; it is rounded to whole pixels here.
    return editor ? static_cast<int>(std::lround(editor->tabStopDistance())) : 0;
}

int GadgetTextWidth(int gadget, const std::string &text) {
    QWidget *w = GadgetWidget(gadget);
    // Measured with the gadget's current font, so the width follows SetGadgetFont; 0 for an
    // unknown gadget.
    return w ? QFontMetrics(w->font()).horizontalAdvance(Q(text)) : 0;
}

void SetDefaultGadgetFont(int font) {
    // An unknown font clears the default; it is applied only by Register, so gadgets made earlier
    // keep their font.
    S().defaultFont = IsFont(font) ? font : -1;
}

// The colour is set on several palette roles because labels, edits and buttons each draw from a
// different one; it is also kept in the record so GetGadgetColor can report it.
void SetGadgetColor(int gadget, int kind, Colour colour) {
    GadgetRecord *r = FindGadget(gadget);
    if (!r) return;
    QWidget *w = r->widget;
    QPalette palette = w->palette();
    const QColor c = ToQColor(colour);
    if (kind == kFrontColour) {
        r->front = colour;
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(role, c);
    } else if (kind == kBackColour) {
        r->back = colour;
        for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
            palette.setColor(role, c);
        // Without auto-fill a plain widget such as a label would not paint its background colour.
        w->setAutoFillBackground(true);
    }
    w->setPalette(palette);
}

std::int64_t GetGadgetColor(int gadget, int kind) {
    GadgetRecord *r = FindGadget(gadget);
    if (!r) return -1;
    const std::optional<Colour> &c = kind == kFrontColour ? r->front : r->back;
    // -1 when the gadget is unknown or that colour was never set through SetGadgetColor.
    return c ? static_cast<std::int64_t>(*c) : -1;
}

void GadgetToolTip(int gadget, const std::string &text) {
    if (QWidget *w = GadgetWidget(gadget)) w->setToolTip(Q(text));
}

void SetGadgetZOrder(int gadget, bool top) {
    // Raising or lowering acts only among sibling gadgets in the same window.
    if (QWidget *w = GadgetWidget(gadget)) top ? w->raise() : w->lower();
}

void SetActiveGadget(int gadget) {
    if (QWidget *w = GadgetWidget(gadget)) w->setFocus(Qt::OtherFocusReason);
}

void SetGadgetImage(int gadget, int image) {
    GadgetRecord *r = FindGadget(gadget);
    // Other kinds are ignored; an unknown image number clears the picture.
    if (r && (r->kind == kGadgetImage || r->kind == kGadgetButtonImage)) ShowPicture(*r, image);
}

void SetGadgetCursor(int gadget, int cursor) {
    QWidget *w = GadgetWidget(gadget);
    if (!w) return;
    switch (cursor) {
    case kCursorHand:
        w->setCursor(Qt::PointingHandCursor);
        break;
    case kCursorWait:
        w->setCursor(Qt::WaitCursor);
        break;
    case kCursorCross:
        w->setCursor(Qt::CrossCursor);
        break;
    // Any other value restores the cursor inherited from the window.
    default:
        w->unsetCursor();
        break;
    }
}

// A negative or too-large position appends, and the index actually used is returned: a combo with
// 3 items asked for position 7 gets index 3.
int AddGadgetItem(int gadget, int position, const std::string &text, int image) {
    GadgetRecord *r = FindGadget(gadget);
    if (!r) return -1;
    QWidget *w = r->widget;
    QSignalBlocker block(w);
    switch (r->kind) {
    case kGadgetComboBox: {
        auto *combo = static_cast<QComboBox *>(w);
        int at = position < 0 || position > combo->count() ? combo->count() : position;
        FitIcons(*r, image);
        combo->insertItem(at, IconOf(image), Q(text));
        return at;
    }
    case kGadgetListView: {
        auto *list = static_cast<QListWidget *>(w);
        int at = position < 0 || position > list->count() ? list->count() : position;
        FitIcons(*r, image);
        list->insertItem(at, new QListWidgetItem(IconOf(image), Q(text)));
        return at;
    }
    case kGadgetListIcon: {
        auto *tree = static_cast<QTreeWidget *>(w);
        int at = position < 0 || position > tree->topLevelItemCount() ? tree->topLevelItemCount() : position;
        auto *item = new QTreeWidgetItem;
        // The text is split on newlines into cells, one per column; extra cells are dropped, so
        // "a\nb\nc" in a two-column list fills only "a" and "b".
        const QStringList cells = Q(text).split('\n');
        for (int c = 0; c < cells.size() && c < tree->columnCount(); ++c)
            item->setText(c, cells[c]);
        FitIcons(*r, image);
        if (image >= 0) item->setIcon(0, IconOf(image));
        // Check boxes are added only to lists created with kListCheckBoxes, and each starts
        // unticked.
        if (r->flags & kListCheckBoxes) item->setCheckState(0, Qt::Unchecked);
        tree->insertTopLevelItem(at, item);
        return at;
    }
    case kGadgetEditor: {
        auto *editor = static_cast<QPlainTextEdit *>(w);
        editor->appendPlainText(Q(text));
        // The new line's index, counting from 0.
        return editor->blockCount() - 1;
    }
    default:
        return -1;
    }
}

// Each branch checks the kind itself, so only the one matching the gadget acts; removing an
// out-of-range row does nothing.
void RemoveGadgetItem(int gadget, int item) {
    GadgetRecord *r = FindGadget(gadget);
    if (!r) return;
    QSignalBlocker block(r->widget.data());
    if (r->kind == kGadgetComboBox) static_cast<QComboBox *>(r->widget.data())->removeItem(item);
    if (QListWidgetItem *i = ListItem(gadget, item)) delete i;
    if (QTreeWidgetItem *i = TreeItem(gadget, item)) delete i;
}

void ClearGadgetItems(int gadget) {
    GadgetRecord *r = FindGadget(gadget);
    if (!r) return;
    QWidget *w = r->widget;
    QSignalBlocker block(w);
    if (r->kind == kGadgetComboBox) static_cast<QComboBox *>(w)->clear();
    if (r->kind == kGadgetListView) static_cast<QListWidget *>(w)->clear();
    if (r->kind == kGadgetListIcon) static_cast<QTreeWidget *>(w)->clear();
    if (r->kind == kGadgetEditor) static_cast<QPlainTextEdit *>(w)->clear();
}

int CountGadgetItems(int gadget) {
    GadgetRecord *r = FindGadget(gadget);
    if (!r) return 0;
    QWidget *w = r->widget;
    switch (r->kind) {
    case kGadgetComboBox:
        return static_cast<QComboBox *>(w)->count();
    case kGadgetListView:
        return static_cast<QListWidget *>(w)->count();
    case kGadgetListIcon:
        return static_cast<QTreeWidget *>(w)->topLevelItemCount();
    case kGadgetEditor: {
        auto *editor = static_cast<QPlainTextEdit *>(w);
        // An empty document still holds one block, so empty text counts as 0 lines rather than 1.
        return editor->toPlainText().isEmpty() ? 0 : editor->blockCount();
    }
    default:
        return 0;
    }
}

// Lists ignore the column; for an editor the item is a line of its text split on newlines, and an
// out-of-range item gives empty text.
std::string GetGadgetItemText(int gadget, int item, int column) {
    GadgetRecord *r = FindGadget(gadget);
    if (!r) return {};
    if (r->kind == kGadgetComboBox) {
        auto *combo = static_cast<QComboBox *>(r->widget.data());
        return item >= 0 && item < combo->count() ? U(combo->itemText(item)) : std::string();
    }
    if (QListWidgetItem *i = ListItem(gadget, item)) return U(i->text());
    if (QTreeWidgetItem *i = TreeItem(gadget, item)) return U(i->text(column));
    if (r->kind == kGadgetEditor) {
        QStringList lines = static_cast<QPlainTextEdit *>(r->widget.data())->toPlainText().split('\n');
        return item >= 0 && item < lines.size() ? U(lines[item]) : std::string();
    }
    return {};
}

// Editor lines are not written here; an out-of-range item or another kind changes nothing.
void SetGadgetItemText(int gadget, int item, const std::string &text, int column) {
    GadgetRecord *r = FindGadget(gadget);
    if (!r) return;
    QSignalBlocker block(r->widget.data());
    if (r->kind == kGadgetComboBox) {
        auto *combo = static_cast<QComboBox *>(r->widget.data());
        if (item >= 0 && item < combo->count()) combo->setItemText(item, Q(text));
    }
    if (QListWidgetItem *i = ListItem(gadget, item)) i->setText(Q(text));
    if (QTreeWidgetItem *i = TreeItem(gadget, item)) i->setText(column, Q(text));
}

int GetGadgetItemState(int gadget, int item) {
    if (QListWidgetItem *i = ListItem(gadget, item)) return i->isSelected() ? kItemSelected : 0;
    if (QTreeWidgetItem *i = TreeItem(gadget, item)) {
        // The flags combine: a row both selected and ticked reads kItemSelected | kItemChecked;
        // combos and editors always read 0.
        int state = i->isSelected() ? kItemSelected : 0;
        if (i->checkState(0) == Qt::Checked) state |= kItemChecked;
        return state;
    }
    return 0;
}

void SetGadgetItemState(int gadget, int item, int state) {
    GadgetRecord *r = FindGadget(gadget);
    if (!r) return;
    QSignalBlocker block(r->widget.data());
    if (QListWidgetItem *i = ListItem(gadget, item)) i->setSelected(state & kItemSelected);
    if (QTreeWidgetItem *i = TreeItem(gadget, item)) {
        i->setSelected(state & kItemSelected);
        // The tick is written only for lists made with check boxes, so rows of other lists never
        // gain a box.
        if (r->flags & kListCheckBoxes)
            i->setCheckState(0, (state & kItemChecked) ? Qt::Checked : Qt::Unchecked);
    }
}

void SetGadgetItemData(int gadget, int item, std::int64_t data) {
    GadgetRecord *r = FindGadget(gadget);
    if (!r) return;
    QSignalBlocker block(r->widget.data());
    // Stored as a 64-bit integer under the item data role; reading an item that holds none gives
    // 0.
    const QVariant value = QVariant::fromValue<qlonglong>(data);
    if (r->kind == kGadgetComboBox)
        static_cast<QComboBox *>(r->widget.data())->setItemData(item, value, kDataRole);
    if (QListWidgetItem *i = ListItem(gadget, item)) i->setData(kDataRole, value);
    if (QTreeWidgetItem *i = TreeItem(gadget, item)) i->setData(0, kDataRole, value);
}

std::int64_t GetGadgetItemData(int gadget, int item) {
    GadgetRecord *r = FindGadget(gadget);
    if (!r) return 0;
    if (r->kind == kGadgetComboBox)
        return static_cast<QComboBox *>(r->widget.data())->itemData(item, kDataRole).toLongLong();
    if (QListWidgetItem *i = ListItem(gadget, item)) return i->data(kDataRole).toLongLong();
    if (QTreeWidgetItem *i = TreeItem(gadget, item)) return i->data(0, kDataRole).toLongLong();
    return 0;
}

void SetGadgetColumnWidth(int gadget, int column, int width) {
    auto *tree = As<QTreeWidget>(gadget);
    // Columns outside the current count are ignored, and reading one gives 0.
    if (tree && column >= 0 && column < tree->columnCount()) tree->setColumnWidth(column, width);
}

int GetGadgetColumnWidth(int gadget, int column) {
    auto *tree = As<QTreeWidget>(gadget);
    return tree && column >= 0 && column < tree->columnCount() ? tree->columnWidth(column) : 0;
}

// setHeaderLabels replaces every title, so titles and widths are gathered first and rebuilt with
// the new column inserted: [Name 120, Size 60] with "Date" 80 at position 1 becomes [Name 120,
// Date 80, Size 60]; a position out of range appends.
void AddGadgetColumn(int gadget, int position, const std::string &title, int width) {
    auto *tree = As<QTreeWidget>(gadget);
    if (!tree) return;
    QSignalBlocker block(tree);
    int count = tree->columnCount();
    int at = position < 0 || position > count ? count : position;
    QStringList labels;
    for (int c = 0; c < count; ++c)
        labels << tree->headerItem()->text(c);
    std::vector<int> widths;
    widths.reserve(static_cast<size_t>(count) + 1);
    for (int c = 0; c < count; ++c)
        widths.push_back(tree->columnWidth(c));
    labels.insert(at, Q(title));
    widths.insert(widths.begin() + at, width);
    tree->setColumnCount(count + 1);
    tree->setHeaderLabels(labels);
    for (int c = 0; c <= count; ++c)
        tree->setColumnWidth(c, widths[static_cast<size_t>(c)]);
}

// Setting a positive width here also stops FitIcons from changing the size when later items bring
// images of another size.
void SetGadgetIconSize(int gadget, int w, int h) {
    GadgetRecord *r = FindGadget(gadget);
    if (!r) return;
    r->iconW = w;
    r->iconH = h;
    if (auto *view = qobject_cast<QAbstractItemView *>(r->widget.data())) view->setIconSize(QSize(w, h));
    if (auto *combo = qobject_cast<QComboBox *>(r->widget.data())) combo->setIconSize(QSize(w, h));
}

} // namespace ui
