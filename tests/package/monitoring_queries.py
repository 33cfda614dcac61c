#!/usr/bin/env python3
"""The PromQL of the monitoring guide, run by Prometheus's own promtool on a small fleet.

    monitoring_queries.py GUIDE TEST_TEMPLATE WORK_FOLDER PROMTOOL

Each query of the guide stands in a block fenced as ```promql NAME; the test template holds
@NAME@ on a line of its own where promtool's test takes the expression. Every query of the
guide must be tested, and every name of the template must be a query of the guide.
"""
import pathlib
import re
import subprocess
import sys


def main() -> int:
    guide, template, work, promtool = sys.argv[1:5]
    queries = dict(re.findall(r"^```promql (\S+)\n(.*?)\n```$", pathlib.Path(guide).read_text(),
                              re.M | re.S))
    if not queries:
        print(f"monitoring_queries: no ```promql NAME block in {guide}", file=sys.stderr)
        return 1
    used = set()
    missing = []

    def expression(match: re.Match) -> str:
        indent, name = match.group(1), match.group(2)
        used.add(name)
        if name not in queries:
            missing.append(name)
            return match.group(0)
        return "\n".join(indent + line for line in queries[name].splitlines())

    text = re.sub(r"^( *)@(\w+)@$", expression, pathlib.Path(template).read_text(), flags=re.M)
    untested = sorted(set(queries) - used)
    if missing or untested:
        print(f"monitoring_queries: not in the guide: {missing}; not tested: {untested}",
              file=sys.stderr)
        return 1
    folder = pathlib.Path(work)
    folder.mkdir(parents=True, exist_ok=True)
    test = folder / "monitoring-queries.test.yml"
    test.write_text(text)
    return subprocess.run([promtool, "test", "rules", str(test)], check=False).returncode


if __name__ == "__main__":
    sys.exit(main())
