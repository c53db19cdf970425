<?php
namespace Acme\Reports;

class Report
{
    const COLUMNS = ['id', 'total'];

    public function build(array $orders, $db): array
    {
        $rows = [];
        foreach ($orders as $order) {
            foreach ($order->items as $item) {
                $rows[] = $this->price($item);
            }
            $lines = $order->lines()->where('open', 1);
            foreach ($lines as $line) {
                $db->execute($line);
            }
        }
        for ($i = 0; $i < 10; $i++) {
            save($i);
        }
        foreach (self::COLUMNS as $col) {
            $this->header($col);
        }
        foreach ([1, 2, 3] as $n) {
            $this->header($n);
        }
        return $rows;
    }

    public function poll($queue): void
    {
        while (true) {
            if ($queue?->isEmpty() && !$this->waiting) {
                break;
            }
            $queue?->pop();
        }
    }

    public function walk(array $tree): int
    {
        $total = 0;
        foreach ($tree as $node) {
            $children = $node->children;
            foreach ($children as $child) {
                $total += $this->walk($child);
            }
        }
        return $total ?? 0;
    }

    private function price($item): float
    {
        return $item->price * (1 + TAX);
    }

    private function header($c): void
    {
        echo $c;
    }
}

function load(string $path): string
{
    $h = fopen($path, 'r');
    return fread($h, 1024);
}

function report(string $path): array
{
    return (new Report())->build([load($path)], null);
}
