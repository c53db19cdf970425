<?php
// The shapes the library registers, named at file scope.
use Acme\Geometry\Shapes\Square;
use Acme\Geometry\Shapes\Unit;

return [
    'square' => Square::class,
    'default_unit' => Unit::Centimetre,
    'self' => self::class,
];
