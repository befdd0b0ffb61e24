#!/usr/bin/python3
"""An operator's panel of one AdcCard device, in Taurus: its state and status,
the settings with their units and the card's ranges, the temperature and the
count of acquisitions, and buttons that start and stop an acquisition.

    adc_form.py lab/adc/1                                  # through TANGO_HOST's database
    adc_form.py tango-nodb://127.0.0.1:10001/lab/adc/1     # a server without a database
    adc_form.py DEVICE --screenshot form.png [--start]     # save a picture and quit

Taurus comes from Debian's python3-taurus, for /usr/bin/python3. A server
without a database is reached through Taurus's tango-nodb:// scheme (the
#dbase=no of other TANGO clients is not understood by Taurus 5).
"""

import argparse
import sys

import taurus
from taurus.external.qt import Qt
from taurus.qt.qtgui.application import TaurusApplication
from taurus.qt.qtgui.button import TaurusCommandButton
from taurus.qt.qtgui.display import TaurusLabel
from taurus.qt.qtgui.panel import TaurusForm

# What an operator reads and sets; the expert settings (Trigger, Sensor, the
# peripheral lines) stay in Jive's or an expert panel. Taurus 5 cannot show
# Status in a form (a KeyError in its colours): it has a label of its own.
SHOWN = ["State", "Length", "Accumulations", "Temperature", "AcquisitionCount"]
RANGED = ["Length", "Accumulations"]


def ranges(device):
    """'Length 128 to 16300, Accumulations 1 to 65535': the device's own card's."""
    parts = []
    for name in RANGED:
        low, high = taurus.Attribute(f"{device}/{name}").range
        parts.append(f"{name} {low.magnitude:g} to {high.magnitude:g}")
    return ", ".join(parts)


def panel(device):
    name = "/".join(device.rsplit("/", 3)[-3:])
    window = Qt.QWidget()
    window.setWindowTitle(f"ADC card {name}")
    layout = Qt.QVBoxLayout(window)
    title = Qt.QLabel(name)
    font = title.font()
    font.setPointSize(font.pointSize() + 3)
    font.setBold(True)
    title.setFont(font)
    layout.addWidget(title)
    status = TaurusLabel()
    status.setModel(f"{device}/Status")
    status.setBgRole("none")
    status.setAlignment(Qt.Qt.AlignLeft | Qt.Qt.AlignVCenter)
    layout.addWidget(status)
    form = TaurusForm()
    form.setModel([f"{device}/{name}" for name in SHOWN])
    layout.addWidget(form, 1)
    limits = Qt.QLabel("Ranges of this card: " + ranges(device))
    limits.setObjectName("ranges")
    layout.addWidget(limits)
    buttons = Qt.QHBoxLayout()
    commands = {}
    for command in ("Start", "Stop"):
        button = TaurusCommandButton(command=command, text=command)
        button.setModel(device)
        buttons.addWidget(button)
        commands[command] = button
    buttons.addStretch(1)
    layout.addLayout(buttons)
    return window, commands


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("device", help="the device: a name, or tango-nodb://HOST:PORT/NAME")
    parser.add_argument("--screenshot", metavar="PNG", help="save a picture of the panel and quit")
    parser.add_argument("--start", action="store_true", help="press Start first (with --screenshot)")
    parser.add_argument("--delay", type=float, default=3.0, help="seconds before the picture (default 3)")
    args = parser.parse_args()

    app = TaurusApplication(sys.argv[:1], cmd_line_parser=None)
    window, commands = panel(args.device)
    window.resize(720, 380)
    window.show()
    if args.screenshot:
        # What the picture shows in words, for whoever cannot look at it.
        print(window.findChild(Qt.QLabel, "ranges").text(), flush=True)
        if args.start:
            Qt.QTimer.singleShot(int(args.delay * 500), commands["Start"].click)

        def shoot():
            if not window.grab().save(args.screenshot):
                print(f"adc_form: cannot save {args.screenshot}", file=sys.stderr)
                app.exit(1)
            else:
                app.quit()
        Qt.QTimer.singleShot(int(args.delay * 1000), shoot)
    return app.exec_()


if __name__ == "__main__":
    sys.exit(main())
