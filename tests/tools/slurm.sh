#!/usr/bin/env bash
# smfreq-batch --slurm on a real one-node Slurm cluster started for this test (munged, slurmctld
# and slurmd as root, state in the test's folder): four records, one broken, run as a job array
# of two tasks of two records each. The broken record fails alone, its task fails, and the
# summary is the one a run on this machine gives; every task went through the scheduler;
# --no-wait returns the job id, --gather says pending while the task waits and writes the
# summary when it has run; --resume submits only the record that is not done; --per-task that
# makes more tasks than the cluster's arrays take is refused. The daemons are stopped at the end,
# on failure too.
# Exit 77 (skipped) when the cluster cannot start here, unless SMFREQ_REQUIRE_SLURM=1.
#   slurm.sh SMFREQ_RUN MKRECORD SOURCE_DIR
# shellcheck source=tests/tools/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
run=$1
mkrecord=$2
src=$3
cluster=$src/tools/slurm-cluster.sh
batch() { python3 "$src/tools/smfreq-batch" -x "$run" "$@"; }
began=$SECONDS

mkdir state
trap 'bash "$cluster" stop "$work/state"; rm -rf -- "$work"' EXIT
trap 'exit 143' TERM INT HUP
status=0
bash "$cluster" start "$work/state" || status=$?
((status != 77)) || slurm_did_not_start
((status == 0)) || exit "$status"
# shellcheck source=/dev/null
source "$work/state/env"

mkdir records
for seed in 1 2 3 4; do
  "$mkrecord" -n $((200 * seed + 100)) -r "$seed" -o "records/rec$seed.csv"
done
cp records/rec3.csv good-rec3.csv
# Row 40 of rec3: its channel 1 (field 14) becomes a word.
awk -F, -v OFS=, 'NR == 42 { $14 = "N/A" } { print }' records/rec3.csv >records/tmp.csv
mv records/tmp.csv records/rec3.csv

# Every wait of the batch tool is bounded, and so is the test's own.
status=0
timeout 120 python3 "$src/tools/smfreq-batch" -x "$run" --slurm --array-limit 2 --per-task 2 \
  --wait-limit 100 -o results --output vel records/*.csv >out.txt 2>err.txt || status=$?
((status == 1)) || fail "slurm batch exit status $status, expected 1: $(cat err.txt)"
grep -q '^FAILED  rec3: ' out.txt || fail "rec3 is not listed as failed"
[[ $(grep -c '^FAILED' out.txt) == 1 ]] || fail "expected one FAILED line: $(cat out.txt)"
job=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["job"])' \
  results/.batch/plan.json)
[[ $job =~ ^[0-9]+$ ]] || fail "no job id in the plan: $job"
grep -qx '#SBATCH --array=1-2%2' results/.batch/job.sh || fail "array line: $(grep array results/.batch/job.sh)"

# The same records on this machine give the same summary.
batch -o results-local --output vel records/*.csv >/dev/null 2>&1 || true
sed 's|results-local/|results/|' results-local/summary.csv >local-summary.csv
cmp -s local-summary.csv results/summary.csv ||
  fail "the Slurm summary differs from the local one: $(diff local-summary.csv results/summary.csv)"
expect_lines results/summary.csv 5
grep -q '^rec3,failed,.*N/A\|^rec3,failed,.*rec3.csv' results/summary.csv ||
  fail "rec3's row: $(grep '^rec3' results/summary.csv)"
[[ $(grep -c ',done,' results/summary.csv) == 3 ]] || fail "expected three done rows"

# Two records to a task: the scheduler knows two tasks, the one of rec1 and rec2 completed and
# the one of rec3 and rec4 failed (rec4 is done all the same); each wrote its log.
states=$(scontrol -o show job "$job" | grep -o 'JobState=[A-Z_]*' | sort | tr '\n' ';')
[[ $states == "JobState=COMPLETED;JobState=FAILED;" ]] || fail "task states: $states"
for i in 1 2; do
  [[ -f results/.batch/slurm/${job}_$i.out ]] || fail "no Slurm log for task $i"
done
[[ ! -e results/.batch/slurm/${job}_3.out ]] || fail "a third task ran"
for i in 1 2 4; do
  [[ -s results/rec$i/vel.csv ]] || fail "rec$i: no waveform"
done

# --no-wait: only the job id on standard output. While the task waits (the partition is down),
# --gather gives its records as pending; when it has run, the same summary as above.
scontrol update PartitionName=debug State=DOWN || fail "cannot take the partition down"
status=0
jobid=$(batch --slurm --no-wait --partition debug -o later --output vel records/*.csv 2>err.txt) ||
  status=$?
((status == 0)) || fail "--no-wait exit status $status: $(cat err.txt)"
grep -qx '#SBATCH --partition="debug"' later/.batch/job.sh || fail "no partition line in job.sh"
[[ $jobid =~ ^[0-9]+$ ]] || fail "--no-wait printed '$jobid', not a job id"
grep -q -- "--gather -o" err.txt || fail "--no-wait does not say how to gather"
grep -qx '#SBATCH --array=1' later/.batch/job.sh || fail "four records are not one task: $(grep array later/.batch/job.sh)"
status=0
batch --gather -o later >out.txt 2>err.txt || status=$?
((status == 3)) || fail "--gather of a waiting job: exit status $status, expected 3"
[[ $(grep -c ',pending,' later/summary.csv) == 4 ]] || fail "not pending: $(cat later/summary.csv)"
grep -q '4 pending' out.txt && grep -q 'queued or running' err.txt ||
  fail "--gather of a waiting job said: $(cat out.txt err.txt)"
scontrol update PartitionName=debug State=UP || fail "cannot bring the partition up"
for ((n = 0; n < 200; ++n)); do
  [[ -z $(squeue -h -r -j "$jobid" -o %T 2>/dev/null) ]] && break
  sleep 0.5
done
[[ -z $(squeue -h -r -j "$jobid" -o %T 2>/dev/null) ]] || fail "job $jobid still queued after 100 s"
status=0
batch --gather -o later >out.txt 2>&1 || status=$?
((status == 1)) || fail "--gather exit status $status, expected 1"
sed 's|later/|results/|' later/summary.csv | cmp -s - results/summary.csv ||
  fail "the gathered summary differs: $(diff later/summary.csv results/summary.csv)"

# --resume after the repair: one task, for rec3 alone.
cp good-rec3.csv records/rec3.csv
status=0
timeout 120 python3 "$src/tools/smfreq-batch" -x "$run" --slurm --resume --wait-limit 100 \
  -o results --output vel records/*.csv >out.txt 2>err.txt || status=$?
((status == 0)) || fail "resume exit status $status: $(cat out.txt err.txt)"
grep -qx '#SBATCH --array=1' results/.batch/job.sh || fail "resume array: $(grep array results/.batch/job.sh)"
[[ $(grep -c ',skipped,' results/summary.csv) == 3 && $(grep -c '^rec3,done,' results/summary.csv) == 1 ]] ||
  fail "resume summary: $(cat results/summary.csv)"

# A folder whose name holds blanks, quotes, %, $ and a backquoted command: the job runs, its log
# lands in the folder under its task's name, and no command of the name runs. A line end in the
# folder or the partition, or a partition name with other characters, is refused with one line.
odd="odd dir 'q' \"d\" 50% \$HOME \`touch PWNED\` #x"
status=0
timeout 120 python3 "$src/tools/smfreq-batch" -x "$run" --slurm --wait-limit 100 -o "$odd" \
  --output vel records/rec1.csv >out.txt 2>err.txt || status=$?
((status == 0)) || fail "odd folder name: exit status $status: $(cat err.txt)"
[[ $(grep -c '^rec1,done,' "$odd/summary.csv" 2>/dev/null) == 1 ]] || fail "odd folder name: rec1 not done"
compgen -G "$odd/.batch/slurm/*_1.out" >/dev/null || fail "odd folder name: no task log in the folder"
[[ -z $(find . -name PWNED) ]] || fail "odd folder name: the backquoted command ran"
while IFS='|' read -r args message; do
  status=0
  # shellcheck disable=SC2086
  eval "batch --slurm $args records/rec1.csv" >out.txt 2>err.txt || status=$?
  ((status == 2)) || fail "$args: exit status $status, expected 2"
  [[ $(wc -l <err.txt) == 1 ]] && grep -qF -- "$message" err.txt || fail "$args: said $(cat err.txt)"
done <<'EOF2'
-o $'nl\ntouch PWNED'|-o: the folder name holds a line end
-o 'back\slash'|-o: a backslash in the folder name
--partition $'debug\n#SBATCH --wrap=x'|--partition: 'debug\x0a#SBATCH --wrap=x' is not a partition name
--partition 'a b'|--partition: 'a b' is not a partition name
EOF2
[[ ! -e $'nl\ntouch PWNED' && ! -e back\\slash ]] || fail "a refused folder was made"

# A partition the cluster does not have: sbatch's reason, status 1.
status=0
batch --slurm --partition nosuch -o nosuch records/rec1.csv >out.txt 2>err.txt || status=$?
((status == 1)) || fail "unknown partition: exit status $status, expected 1"
grep -qi 'sbatch refused the job array: .*partition' err.txt || fail "unknown partition: $(cat err.txt)"

# A cluster whose array task numbers stay below 4 cannot take four tasks: --per-task 1 of four
# records is refused before anything is made or submitted.
sed -i 's/^MaxArraySize=.*/MaxArraySize=4/' "$SLURM_CONF"
scontrol reconfigure || fail "scontrol reconfigure failed"
status=0
batch --slurm --per-task 1 -o too-many records/*.csv >out.txt 2>err.txt || status=$?
((status == 2)) || fail "four tasks, MaxArraySize 4: exit status $status, expected 2"
grep -q 'below 4 (MaxArraySize)' err.txt || fail "MaxArraySize: $(cat err.txt)"
[[ ! -e too-many ]] || fail "MaxArraySize: the output folder was made"

if ((failures > 0)); then cat "$work"/state/log/slurmd.log >&2 || true; fi
echo "Slurm test took $((SECONDS - began)) s"
finish
