<?php

use Illuminate\Support\Facades\Route;

Route::prefix('a2')->group(function () {
    require __DIR__.'/l3.php';
});
Route::prefix('b2')->group(function () {
    require __DIR__.'/l3.php';
});
