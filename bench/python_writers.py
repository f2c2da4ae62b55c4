"""Writers in threads of one Python process, for compare.sh's fairness
figure: WRITERS threads, each setting its own record of TABLE over and over
(strbank.set, a wait of 30 s) as long as the file KEEP exists. Prints the
writes made and the writes that failed.

    python3 bench/python_writers.py TABLE WRITERS KEEP
"""

import os
import sys
import threading

import strbank


def main() -> None:
    path, writers, keep = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    counts = [[0, 0] for _ in range(writers)]

    def write(i: int) -> None:
        text = b"thread %d" % (i + 1)
        while os.path.exists(keep):
            try:
                strbank.set(path, i + 1, text, wait=30)
            except strbank.Error:
                counts[i][1] += 1
            counts[i][0] += 1

    threads = [threading.Thread(target=write, args=(i,)) for i in range(writers)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    print(sum(c[0] for c in counts), sum(c[1] for c in counts))


main()
