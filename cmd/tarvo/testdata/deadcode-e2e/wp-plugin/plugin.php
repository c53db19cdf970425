<?php
namespace Acme\Plugin;

add_action('init', __NAMESPACE__ . '\register_posts');
add_filter('the_title', __NAMESPACE__ . "\\filter_title");

function register_posts() { return 1; }
function filter_title($t) { return $t; }
// Dead: no hook names it.
function stale_helper() { return 2; }
