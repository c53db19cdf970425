<?php

use Illuminate\Support\Facades\Route;

Route::prefix('a0')->group(function () {
    require __DIR__.'/l1.php';
});
Route::prefix('b0')->group(function () {
    require __DIR__.'/l1.php';
});
