#!/bin/sh
# Prints FileVault status for the inventory.
fdesetup status
