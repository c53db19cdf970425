from django import template

register = template.Library()


@register.filter
def shout(value):
    return value.upper()


@register.simple_tag
def site_name():
    return "blog"


@register.inclusion_tag("blog/menu.html")
def show_menu():
    return {}
