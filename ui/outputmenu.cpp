/*
 * Lets the operator pick the sound output and its channel pair from two submenus, and reports
 * trouble in a strip along the top of a given widget. A choice from the menus or the settings file
 * goes through choose, which stores it, hands it to the runtime and keeps the problems that come
 * back. The runtime reports a lost or returned output by a callback to outputChanged. The strip
 * and the caption prefix both follow that lost state, and the menus are rebuilt from the stored
 * choice at each opening.
 */
#include "outputmenu.h"

#include "outputlist.h"
#include "settings.h"
#include "showruntime.h"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QWidget>

namespace {
const QString Section = QStringLiteral("Output");
constexpr int StripHeight = 28;
} // namespace

// Builds the menus and the hidden strip but sends the runtime no output; that waits for the first
// call of choose.
OutputMenu::OutputMenu(QMenu *options, QAction *before, QWidget *stripParent_, ShowRuntime *runtime_, std::function<void()> captionChanged_)
    : QObject(options), stripParent(stripParent_), runtime(runtime_), captionChanged(std::move(captionChanged_))
{
    deviceMenu = new QMenu(QStringLiteral("Output Device"), options);
    deviceMenu->setObjectName(QStringLiteral("menOutputDevice"));
    channelsMenu = new QMenu(QStringLiteral("Channels"), options);
    options->insertMenu(before, deviceMenu);
    options->insertMenu(before, channelsMenu);
    channelsMenu->setObjectName(QStringLiteral("menOutputChannels"));
    // Asked when opened, so an interface plugged in since shows up.
    connect(deviceMenu, &QMenu::aboutToShow, this, &OutputMenu::fillDevices);
    connect(channelsMenu, &QMenu::aboutToShow, this, &OutputMenu::fillChannels);

    stripLabel = new QLabel(stripParent);
    stripLabel->setObjectName(QStringLiteral("outputStrip"));
    stripLabel->setAlignment(Qt::AlignCenter);
    QFont f = stripLabel->font();
    f.setPixelSize(16);
    f.setBold(true);
    stripLabel->setFont(f);
    stripLabel->hide();
    stripLabel->installEventFilter(this);
    // The strip is in no layout, so the parent's resize events are watched to keep it at full
    // width.
    stripParent->installEventFilter(this);

    // A plain callback, not a signal: nothing disconnects it when this object goes, so the runtime
    // must not call it after that.
    runtime->onOutputChanged = [this](bool isLost, const QString &description) { outputChanged(isLost, description); };
}

void OutputMenu::readSettings(const TIniFile &ini)
{
    QStringList found;
    const OutputChoice choice = ReadOutputChoice(ini.ReadString(Section, QStringLiteral("Device"), QString()),
                                                 ini.ReadString(Section, QStringLiteral("Channels"), QString()), &found);
    // choose resets both channelsAsWritten and problems, so what was found in the file is added
    // after it, and the strip is then drawn again.
    choose(choice);
    // A pair that cannot be read is used as 1,2 and written back as it
    // was, so that the close does not overwrite what a person typed.
    if (!found.isEmpty())
        channelsAsWritten = ini.ReadString(Section, QStringLiteral("Channels"), QString());
    problems = found + problems;
    showStrip();
}

void OutputMenu::writeSettings(TIniFile &ini) const
{
    ini.WriteString(Section, QStringLiteral("Device"), chosen.device);
    // Null means that no text is being kept. A later pick from a menu sets it to null, so from
    // then on the chosen pair is written.
    ini.WriteString(Section, QStringLiteral("Channels"),
                    channelsAsWritten.isNull() ? chosen.channelsText() : channelsAsWritten);
}

// Empty while the output is there, so it can be put before the caption without a test.
// captionChanged is called when it may have changed.
QString OutputMenu::captionPrefix() const
{
    return lost ? QStringLiteral("OUTPUT LOST: %1 - ").arg(lostDescription) : QString();
}

void OutputMenu::choose(const OutputChoice &choice)
{
    chosen = choice;
    channelsAsWritten = QString();
    // Cleared before setOutput, so that a loss reported during that call is not wiped afterwards.
    lost = false;
    problems = runtime->setOutput(choice);
    showStrip();
    if (captionChanged)
        captionChanged();
}

// Called for a loss and for a return. The problems are left alone, so a notice covered by a loss
// shows again when the output is back.
void OutputMenu::outputChanged(bool isLost, const QString &description)
{
    lost = isLost;
    lostDescription = description;
    showStrip();
    if (captionChanged)
        captionChanged();
}

// A loss goes before problems with the choice, and with neither the strip is hidden.
void OutputMenu::showStrip()
{
    if (lost) {
        stripLabel->setText(QStringLiteral("OUTPUT LOST: %1").arg(lostDescription));
        stripLabel->setStyleSheet(QStringLiteral("background: #d00000; color: white;"));
        stripLabel->setToolTip(QString());
    } else if (!problems.isEmpty()) {
        stripLabel->setText(problems.join(QLatin1Char(' ')));
        stripLabel->setStyleSheet(QStringLiteral("background: #ffbf00; color: black;"));
        stripLabel->setToolTip(QStringLiteral("Click to close"));
    } else {
        stripLabel->hide();
        return;
    }
    // Placed at each showing by the parent's present width, and raised because it lies over the
    // parent's other children.
    stripLabel->setGeometry(0, 0, stripParent->width(), StripHeight);
    stripLabel->raise();
    stripLabel->show();
}

bool OutputMenu::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == stripParent && event->type() == QEvent::Resize)
        stripLabel->resize(stripParent->width(), StripHeight);
    // A notice about the choice is read and put away; a lost output's
    // strip stays until the output is back.
    if (watched == stripLabel && event->type() == QEvent::MouseButtonPress && !lost) {
        problems.clear();
        stripLabel->hide();
        // The press ends here; a label does not handle it, so it would go on to the parent widget.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void OutputMenu::fillDevices()
{
    deviceMenu->clear();
    auto *group = new QActionGroup(deviceMenu);
    auto add = [&](const QString &text, const QString &name, const QString &objectName) {
        QAction *a = deviceMenu->addAction(text);
        a->setObjectName(objectName);
        a->setCheckable(true);
        // The default entry carries an empty name, so it is ticked when no device name is stored.
        a->setChecked(name == chosen.device);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, name] {
            // Picking the current device again keeps its pair and sets the output anew. Another
            // device starts with the default pair, since it may not have the old channels: going
            // from A on 3 + 4 to B does not carry 3 + 4 over.
            OutputChoice choice = chosen;
            if (choice.device != name)
                choice = OutputChoice{name};
            choose(choice);
        });
        return a;
    };
    add(QStringLiteral("System Default"), QString(), QStringLiteral("outputDeviceDefault"));
    deviceMenu->addSeparator();
    const OutputList list = ListOutputs();
    // The system default already has its entry above, so it counts as listed from the start.
    bool listed = chosen.isSystemDefault();
    for (const ListedOutput &o : list.outputs) {
        add(o.text, o.name, QStringLiteral("outputDevice:") + o.name);
        listed = listed || o.name == chosen.device;
    }
    if (!list.soundServer && list.outputs.empty()) {
        QAction *none = deviceMenu->addAction(QStringLiteral("(no sound server, no ALSA device)"));
        none->setObjectName(QStringLiteral("outputDeviceNoServer"));
        none->setEnabled(false);
    }
    // The chosen output stays in the list while it is away, so the menu
    // never shows the show as going somewhere else.
    if (!listed)
        add(QStringLiteral("%1 (not connected)").arg(chosen.device), chosen.device,
            QStringLiteral("outputDevice:") + chosen.device);
}

void OutputMenu::fillChannels()
{
    channelsMenu->clear();
    auto *group = new QActionGroup(channelsMenu);
    int count = 2;
    if (!chosen.isSystemDefault()) {
        const int channels = OutputChannelCount(chosen.device);
        // When the device gives no channel count, the higher chosen channel stands in: with 3 + 4
        // chosen the count is 4, and the menu offers 1 + 2 and 3 + 4.
        count = channels > 0 ? channels : std::max(chosen.left, chosen.right);
    }
    QList<std::pair<int, int>> pairs;
    // Steps through whole pairs only: five channels give 1 + 2 and 3 + 4, and channel 5 is left
    // out.
    for (int left = 1; left + 1 <= count; left += 2)
        pairs.append({left, left + 1});
    // A chosen pair off these steps, such as 2 + 3, or beyond the count gets an entry of its own,
    // so the menu still has one to tick.
    if (!pairs.contains(std::pair{chosen.left, chosen.right}))
        pairs.append({chosen.left, chosen.right});
    for (const auto &[left, right] : pairs) {
        QAction *a = channelsMenu->addAction(QStringLiteral("%1 + %2").arg(left).arg(right));
        a->setObjectName(QStringLiteral("outputChannels%1_%2").arg(left).arg(right));
        a->setCheckable(true);
        a->setChecked(left == chosen.left && right == chosen.right);
        // The system default output is moved as a whole, as always.
        a->setEnabled(!chosen.isSystemDefault());
        group->addAction(a);
        // The pair is copied under its own names because structured bindings cannot be captured
        // directly before C++20.
        connect(a, &QAction::triggered, this, [this, left = left, right = right] {
            // Copied at the click, so the device stays as chosen and only the pair changes.
            OutputChoice choice = chosen;
            choice.left = left;
            choice.right = right;
            choose(choice);
        });
    }
}
