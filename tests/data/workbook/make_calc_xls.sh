#!/bin/sh
# Makes CalcSheet.xls: CalcSheet.fods, a sheet typed in LibreOffice Calc and kept with the
# results Calc showed for its formulas, saved as Excel 97-2003 by Calc itself (Debian 12's
# libreoffice-calc-nogui, LibreOffice 7.4).
# Usage: make_calc_xls.sh [OUTPUT_FOLDER]   (default: beside this script)
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here}
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
soffice -env:UserInstallation="file://$profile" --headless --convert-to xls --outdir "$out" "$here/CalcSheet.fods"
