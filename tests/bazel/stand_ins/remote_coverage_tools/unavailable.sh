#!/bin/sh
echo "coverage tools are not available in this offline test" >&2
exit 1
