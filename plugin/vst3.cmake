# VST3 module, bundles, the JUCE test host and the Wine smoke test.
