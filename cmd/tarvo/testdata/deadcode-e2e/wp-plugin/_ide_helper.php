<?php
namespace Illuminate\Support\Facades {
    class Route {
        public static function get($uri, $action = null) { return null; }
    }
}
namespace {
    class Eloquent extends \Illuminate\Database\Eloquent\Model {
        public static function query() { return 1; }
    }
}
