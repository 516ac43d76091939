# SPDX-License-Identifier: GPL-3.0-or-later
# A Dask worker plugin that kills its worker's process when the first task of the whole cluster
# starts (a marker file makes it once): the scheduler must give that sample to another worker.
import os

from distributed import WorkerPlugin


class KillFirstTask(WorkerPlugin):
    name = "kill-first-task"

    def __init__(self, marker):
        self.marker = str(marker)

    def transition(self, key, start, finish, **kwargs):
        if finish != "executing":
            return
        try:
            fd = os.open(self.marker, os.O_CREAT | os.O_EXCL | os.O_WRONLY)
        except FileExistsError:
            return
        os.close(fd)
        os._exit(1)
