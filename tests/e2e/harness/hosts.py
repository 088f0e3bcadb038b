"""The names that the session, the stand-in server and the stand-ins' extensions share: the
built-in hosts that the stand-ins play, and where the stand-ins find the run's folder.

Every user imports it as `harness.hosts`: the stand-in server, which runs as a script, and the
extensions it loads put the folder above the harness first on their path."""

SERVICE_HOST = "gene.tamsel.example"
MAIN_SITE_HOST = "www.tamsel.example"
BARE_DOMAIN = "tamsel.example"
NCBI_HOST = "eutils.ncbi.nlm.nih.gov"
HOSTS = (SERVICE_HOST, MAIN_SITE_HOST, BARE_DOMAIN, NCBI_HOST)

# The session gives the stand-ins the run's temporary folder in this variable: files that a
# test writes there once the session is up go with the run, whatever way it ends.
RUN_TMP_VARIABLE = "VELKOR_E2E_RUN_TMP"
# A folder there that names the hosts which close every connection without an answer.
SILENT_FOLDER = "silent-hosts"
