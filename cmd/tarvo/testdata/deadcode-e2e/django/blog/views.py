from blog.auth.oauth import exchange
from blog.auth.permissions import permission_for


def index(request):
    check = permission_for(True)
    return check(request)


def login(request):
    return exchange(request.body)
