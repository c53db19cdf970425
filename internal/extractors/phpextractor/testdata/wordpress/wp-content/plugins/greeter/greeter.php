<?php
/*
 * Plugin Name: Greeter
 */

add_action('init', 'my_init');
add_filter('the_content', 'greeter_append');
add_action('admin_menu', [$this, 'menu']);
register_activation_hook(__FILE__, 'greeter_activate');

function my_init()
{
    do_action('greeter_ready');
}

function greeter_append($content)
{
    return apply_filters('greeter_text', $content . ' Hello');
}
