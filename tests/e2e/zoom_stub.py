"""Stand-in routes for the zoom case of test_menu_navigation_quit.py (loaded by https_stub.py
with --extension): every address of the service's "/" answers a page whose first script
reports the page zoom it finds, before anything of the page has painted."""
from harness.hosts import SERVICE_HOST

PAGE = """<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>Velkor 测试站点 · 缩放</title>
<script>
fetch("/zoom-seen?zoom=" + encodeURIComponent(document.documentElement.style.zoom), { cache: "no-store" });
</script>
</head>
<body><p style="font-size:40px">缩放 · gene.tamsel.example</p></body>
</html>
"""


def page(request):
    if request.path != "/":
        return None  # every other path is a static file
    return Reply(body=PAGE, content_type="text/html; charset=utf-8")  # noqa: F821


def extend(routes):
    routes[(SERVICE_HOST, "/")] = page
    routes[(SERVICE_HOST, "/zoom-seen")] = lambda request: Reply(status=204)  # noqa: F821
