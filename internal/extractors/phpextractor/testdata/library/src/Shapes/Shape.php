<?php
namespace Acme\Geometry\Shapes;

use Acme\Geometry\Util\{Math, Format as Fmt};
use Psr\Log\LoggerInterface as Log;
use function Acme\Geometry\Util\clamp;
use const Acme\Geometry\Util\EPSILON;

interface Shape
{
    public function area(): float;
}

trait Named
{
    protected string $label = '';

    public function label(): string
    {
        return Fmt::title($this->label);
    }
}

abstract class Polygon implements Shape
{
    use Named;

    const SIDES = 0;
    public const UNIT = 'cm';
    private static $count = 0, $made;
    protected $casts = ['area' => Math::class];

    public function __construct(protected Log $log)
    {
    }

    abstract public function sides(): int;

    public function perimeter(array $lengths): float
    {
        return clamp(array_sum($lengths), EPSILON, Math::MAX);
    }
}

final class Square extends Polygon
{
    public function __construct(Log $log, private float $side)
    {
        parent::__construct($log);
    }

    public function sides(): int
    {
        return 4;
    }

    public function area(): float
    {
        return Math::square($this->side);
    }
}

enum Unit: string
{
    case Centimetre = 'cm';
    case Inch = 'in';

    public function factor(): float
    {
        return match ($this) {
            Unit::Centimetre => 1.0,
            Unit::Inch => 2.54,
        };
    }
}
