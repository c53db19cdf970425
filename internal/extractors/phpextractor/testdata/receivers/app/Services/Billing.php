<?php
namespace App\Services;

use App\Models\Invoice;
use Stripe\StripeClient;

class Billing
{
    public function __construct(private StripeClient $stripe)
    {
    }

    public function charge(Invoice $invoice): void
    {
        $invoice->save();
        $this->stripe->charges->create(['amount' => 1]);
        (new Receipt())->render();
    }
}

class Receipt
{
    public function render(): string
    {
        return file_get_contents('receipt.html');
    }
}
