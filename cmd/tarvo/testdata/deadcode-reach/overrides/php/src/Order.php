<?php
namespace Acme;

// A core interface's member and an override marker. Really dead:
// staleOrderNote.
class Order extends Model implements \JsonSerializable
{
    public function jsonSerialize(): mixed
    {
        return [];
    }

    #[\Override]
    public function boot(): void
    {
    }

    public function staleOrderNote(): string
    {
        return '';
    }
}
