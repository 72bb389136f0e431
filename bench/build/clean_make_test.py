#!/usr/bin/env python3
"""`make test` from a clean clone on two cores, as CI would run it there.

    clean_make_test.py --measure [--source DIR] [--build DIR] [--cores 0,1]
                                 [--with-cache] [--keep]
        clones DIR's committed HEAD into a temporary folder, runs
        `make build` and then `make test` there under `taskset -c CORES` with
        JOBS=2 (the tests with the CPU-set shim preloaded, so no thread leaves
        those cores), and writes the figures to BUILD/clean-make-test.txt
        (BUILD defaults to DIR/build). Without --with-cache the compiler cache
        is switched off, so the build figure is a cold one; the clone (about
        6 GB once built) is removed afterwards unless --keep is given.
        Takes about half an hour on an idle machine.

    clean_make_test.py [--build DIR]
        prints the figure of the last such run and when it was measured.

Wall times stand for what CI on two cores waits; CPU times (user + system)
are the honest figure on a machine busy with other work, where the wall time
grows with the load.
"""
import argparse
import datetime
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

RESULT = 'clean-make-test.txt'


def timed(cmd, cwd, env, log):
    """Runs cmd under /usr/bin/time -v; returns (status, wall s, user s, sys s)."""
    times = tempfile.NamedTemporaryFile('r', suffix='.time', delete=False)
    times.close()
    try:
        with open(log, 'a') as out:
            start = datetime.datetime.now()
            status = subprocess.call(['/usr/bin/time', '-v', '-o', times.name] + cmd,
                                     cwd=cwd, env=env, stdout=out, stderr=subprocess.STDOUT)
            wall = (datetime.datetime.now() - start).total_seconds()
        text = open(times.name).read()
    finally:
        os.unlink(times.name)
    user = float(re.search(r'User time \(seconds\): ([\d.]+)', text).group(1))
    system = float(re.search(r'System time \(seconds\): ([\d.]+)', text).group(1))
    return status, wall, user, system


def header_check_steps(build):
    """(seconds, units) of the compile-each-header-alone check's steps and the
    seconds of all steps, from the build's .ninja_log (its last entry per
    output); None without a log. Step times are wall times: on a busy machine
    they grow with the load, the share much less."""
    path = os.path.join(build, '.ninja_log')
    if not os.path.exists(path):
        return None
    last = {}
    for line in open(path):
        fields = line.rstrip('\n').split('\t')
        if len(fields) == 5 and fields[0].isdigit():
            last[fields[3]] = (int(fields[0]), int(fields[1]), fields[4])
    # A step with several outputs (a custom command's, named both relative
    # and absolute) is logged once for each: counted once.
    step = {}
    for output, run in sorted(last.items(), key=lambda item: os.path.isabs(item[0])):
        step.setdefault(run, output)
    last = {output: (run[1] - run[0]) / 1000.0 for run, output in step.items()}
    check = {k: v for k, v in last.items() if '_headers_alone' in k}
    # A step is one header (its object) or a batch of them (a stamp that
    # lists the units it compiled).
    units = sum(1 for k in check if k.endswith('.h.cpp.o'))
    for k in check:
        if k.endswith('.stamp') and os.path.exists(os.path.join(build, k)):
            units += sum(1 for line in open(os.path.join(build, k)) if line.strip())
    return sum(check.values()), units, sum(last.values())


def longest_tests(log, count=25):
    """The count longest tests of the run in log, (seconds, name, outcome):
    where the tests phase's time goes."""
    found = []
    for line in open(log, errors='replace'):
        m = re.search(r'Test +#\d+: (\S+) \.*(?:\*+)?\s*([A-Za-z][\w ]*?)\s+([\d.]+) sec', line)
        if m:
            found.append((float(m.group(3)), m.group(1), m.group(2)))
    return sorted(found, reverse=True)[:count]


def measure(args):
    source = os.path.abspath(args.source)
    build = os.path.abspath(args.build or os.path.join(source, 'build'))
    commit = subprocess.check_output(['git', '-C', source, 'rev-parse', '--short', 'HEAD'],
                                     text=True).strip()
    work = tempfile.mkdtemp(prefix='zembo-clean-clone.')
    clone = os.path.join(work, 'zembo')
    log = os.path.join(work, 'make.log')
    print(f'clean clone of {commit} in {clone}, log in {log}', flush=True)
    subprocess.check_call(['git', 'clone', '--quiet', '--no-local', source, clone])
    env = dict(os.environ)
    if not args.with_cache:
        env['CCACHE_DISABLE'] = '1'
    pin = ['taskset', '-c', args.cores]
    jobs = 'JOBS=2'
    figures = {}
    status = 0
    os.makedirs(build, exist_ok=True)

    def record(state):
        # Written after each step, so a run stopped during the tests (they may
        # take longer than anyone can wait) still leaves its build figure.
        shutil.copy(log, os.path.join(build, 'clean-make-test.log'))
        lines = [
            f'date={datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")}',
            f'commit={commit}',
            f'cores={args.cores}',
            f'cache={"on" if args.with_cache else "off"}',
            f'status={state}',
        ]
        if env.get('CMAKE_FLAGS'):
            # A figure taken with other options than the branch's defaults
            # (a trial of one) must say so.
            lines.append(f'cmake_flags={env["CMAKE_FLAGS"]}')
        for step, (wall, user, system) in figures.items():
            lines += [f'{step}_wall_s={wall:.0f}', f'{step}_user_s={user:.0f}',
                      f'{step}_sys_s={system:.0f}']
        steps = header_check_steps(os.path.join(clone, 'build'))
        if steps and steps[1]:
            lines += [f'header_check_step_s={steps[0]:.0f}', f'header_check_units={steps[1]}',
                      f'build_step_s={steps[2]:.0f}']
        with open(os.path.join(build, RESULT), 'w') as out:
            out.write('\n'.join(lines) + '\n')

    # Stopped from outside (kill PID): the clone is still removed, and the
    # figure says the tests were stopped.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    try:
        for step in ('build', 'test'):
            step_env = dict(env)
            if step == 'test':
                # The link thread pins itself to a core of its own, which a
                # taskset mask does not stop: on a bigger machine it would
                # run outside the two cores, where CI's kernel refuses it.
                step_env['LD_PRELOAD'] = os.path.join(clone, 'build', 'tests', 'libzembo_cpu_set_shim.so')
            rc, wall, user, system = timed(pin + ['make', step, jobs], clone, step_env, log)
            figures[step] = (wall, user, system)
            print(f'{step}: status {rc}, wall {wall / 60:.1f} min, '
                  f'CPU {user / 60:.1f} min user + {system / 60:.1f} min system', flush=True)
            if step == 'test':
                for seconds, name, outcome in longest_tests(log):
                    print(f'  {seconds:7.1f} s  {name}  {outcome}')
            if rc != 0:
                status = rc
                if step == 'build':
                    break
            # A failed test still leaves a figure (said so beside it); a failed build does not.
            record(status if step == 'test' else 'testing')
    except SystemExit:
        if 'build' in figures and 'test' not in figures:
            record('stopped')
        status = 128 + signal.SIGTERM
    finally:
        if args.keep:
            print(f'kept {clone}')
        else:
            shutil.rmtree(work, ignore_errors=True)
    if 'test' in figures or status == 128 + signal.SIGTERM:
        show(build)
    return status


def show(build):
    steps = header_check_steps(build)
    if steps and steps[1]:
        print(f'header check of this build: {steps[1]} headers, {steps[0]:.0f} s of the '
              f'{steps[2]:.0f} s of its steps ({100 * steps[0] / max(steps[2], 1):.0f} %, wall times from .ninja_log)')
    path = os.path.join(build, RESULT)
    if not os.path.exists(path):
        print('clean make test on 2 cores: not measured in this build folder '
              f'(bench/build/clean_make_test.py --measure --build {build})')
        return 0
    f = dict(line.strip().split('=', 1) for line in open(path) if '=' in line)
    minutes = lambda key: float(f[key]) / 60
    if 'test_wall_s' in f:
        tests = f'tests {minutes("test_wall_s"):.0f} min'
        test_cpu = (f', tests {minutes("test_user_s") + minutes("test_sys_s"):.0f} min '
                    f'of which system {minutes("test_sys_s"):.0f} min')
    else:
        tests = ('tests still running' if f.get('status') == 'testing'
                 else 'tests stopped before the end')
        test_cpu = ''
    if 'header_check_step_s' in f:
        test_cpu += (f'; header check {float(f["header_check_step_s"]) / 60:.0f} of '
                     f'{float(f["build_step_s"]) / 60:.0f} step-min')
    else:
        # Built apart since it left the build (CI runs it beside make test).
        test_cpu += '; header check apart (make headers-alone)'
    if 'test_wall_s' in f:
        tests += f', {minutes("build_wall_s") + minutes("test_wall_s"):.0f} min in all'
    print(f'clean make test on 2 cores: build {minutes("build_wall_s"):.0f} min, {tests} '
          f'(measured {f["date"]} on {f["commit"]}, cores {f["cores"]}, compiler cache {f["cache"]}'
          f'{", options " + f["cmake_flags"] if "cmake_flags" in f else ""}; '
          f'CPU: build {minutes("build_user_s") + minutes("build_sys_s"):.0f} min '
          f'of which system {minutes("build_sys_s"):.0f} min{test_cpu}'
          f'{"" if f.get("status", "0") in ("0", "testing", "stopped") else "; make test failed, see clean-make-test.log"})')
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--measure', action='store_true')
    parser.add_argument('--source', default=os.path.join(os.path.dirname(__file__), '..', '..'))
    parser.add_argument('--build')
    parser.add_argument('--cores', default='0,1')
    parser.add_argument('--with-cache', action='store_true')
    parser.add_argument('--keep', action='store_true')
    args = parser.parse_args()
    if args.measure:
        return measure(args)
    return show(os.path.abspath(args.build or os.path.join(args.source, 'build')))


if __name__ == '__main__':
    sys.exit(main())
