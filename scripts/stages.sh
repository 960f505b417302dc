# Wall time of the stages of scripts/run-tests and .ci/run, sourced by both.
#
#   stage LABEL COMMAND...   runs COMMAND, prints "== LABEL: N s" and notes
#                            the stage; returns COMMAND's status
#
# The outermost script that sources this keeps the notes and, when it ends
# (passed or not), prints every stage noted and the whole run's wall time.
# Scripts it runs add theirs to the same notes (ZOLT_STAGE_TIMES).
if [ -z "${ZOLT_STAGE_TIMES:-}" ]; then
  ZOLT_STAGE_TIMES="$(mktemp)"
  export ZOLT_STAGE_TIMES
  zolt_stages_started=$SECONDS
  zolt_stages_summary() {
    local status=$?
    echo
    echo "== wall time of each stage"
    awk -F '\t' '{ printf "   %-34s %6d s  %s\n", $1, $2, $3 }' "$ZOLT_STAGE_TIMES"
    printf "   %-34s %6d s  (%d min)\n" "total" \
      $((SECONDS - zolt_stages_started)) $(((SECONDS - zolt_stages_started) / 60))
    rm -f "$ZOLT_STAGE_TIMES"
    return $status
  }
  trap zolt_stages_summary EXIT
fi

stage() {
  local label="$1"
  shift
  local started=$SECONDS status=0
  echo "== $label"
  "$@" || status=$?
  local took=$((SECONDS - started))
  local outcome=ok
  [ "$status" -eq 0 ] || outcome="FAILED (status $status)"
  printf '%s\t%d\t%s\n' "$label" "$took" "$outcome" >>"$ZOLT_STAGE_TIMES"
  echo "== $label: $took s, $outcome"
  return "$status"
}
