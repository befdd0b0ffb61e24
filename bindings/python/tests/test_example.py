"""examples/python/acquire_plot.py, as a user without a display runs it."""

import os
import re
import subprocess
import sys


def test_the_example_saves_its_plot_without_a_display():
    artifacts = os.environ["ADC_ARTIFACTS"]
    os.makedirs(artifacts, exist_ok=True)
    plot = os.path.join(artifacts, "acquire_plot.png")
    if os.path.exists(plot):
        os.remove(plot)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "MPLBACKEND")}
    env["MPLCONFIGDIR"] = os.path.join(artifacts, "matplotlib")
    done = subprocess.run([sys.executable, os.path.join(os.environ["ADC_EXAMPLES"], "acquire_plot.py")],
                          cwd=artifacts, env=env, capture_output=True, text=True, timeout=240)
    assert done.returncode == 0, done.stderr
    summary, saved = done.stdout.splitlines()
    assert re.fullmatch(r"acquired 2000 points x 16 accumulations, -?[0-9]+\.[0-9]{2} degrees Celsius", summary)
    assert saved == "plot: acquire_plot.png"
    with open(plot, "rb") as f:
        png = f.read()
    assert png.startswith(b"\x89PNG\r\n\x1a\n") and len(png) > 10000
