"""The Python tools of smfreq: report pages, charts and batch runs.

  runfolder  the files of a run folder and of a batch: names, run.json, summary.csv, readers
  atomic     files written under temporary names and renamed into place as one set
  outputs    no file a tool writes may be one it reads
  text       messages: one line, terminal control characters shown escaped
  gnuplot    gnuplot commands (text as single-quoted strings, numbers as data) and rendering
  page       the report page of a run folder (smfreq-report DIR)
  index      the index page of a batch folder (smfreq-report --index OUT)
  plot       single charts (smfreq-plot)
  batch      smfreq-run over many records (smfreq-batch)
  slurm      the batch as a Slurm job array
"""
