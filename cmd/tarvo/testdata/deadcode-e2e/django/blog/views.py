from blog.auth.permissions import permission_for


def index(request):
    check = permission_for(True)
    return check(request)
